#include "platform/msgpack/json_value.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace platform::msgpack {

namespace {

constexpr const char* kAnyJsonValue = "any valid JSON value";
constexpr const char* kStringKey = "a string key";
constexpr std::size_t kMostReserved = 256;

// An array or object being filled. Containers are built with an explicit
// stack rather than recursion so that the deepest accepted nesting does not
// depend on the size of the calling thread's stack.
struct OpenContainer {
  json::Json value;
  std::uint64_t remaining = 0;  // elements, or map entries, still to read
  bool is_map = false;
  bool have_key = false;
  std::string key;
};

// Leaves every container still open when decoding stops early, so that the
// reader's depth is back where it was.
class OpenStack {
 public:
  explicit OpenStack(Reader& reader) : reader_(reader) {}
  OpenStack(const OpenStack&) = delete;
  OpenStack& operator=(const OpenStack&) = delete;
  ~OpenStack() {
    for (std::size_t i = 0; i < containers_.size(); ++i) reader_.leave();
  }

  Expected<void, DecodeError> open(const Item& item) {
    TRY(reader_.enter());
    OpenContainer container;
    container.is_map = item.type == Item::Type::Map;
    container.value = container.is_map ? json::Json::object() : json::Json::array();
    container.remaining = item.length;
    // Room for the stated count up front, so that filling a container does
    // not move its members again and again; bounded, since the count is
    // only a claim until the elements arrive.
    const std::size_t room = std::min<std::size_t>(item.length, kMostReserved);
    if (container.is_map) {
      container.value.get_ref<json::Json::object_t&>().reserve(room);
    } else {
      container.value.get_ref<json::Json::array_t&>().reserve(room);
    }
    containers_.push_back(std::move(container));
    return {};
  }
  bool empty() const { return containers_.empty(); }
  OpenContainer& top() { return containers_.back(); }
  json::Json close() {
    json::Json value = std::move(containers_.back().value);
    containers_.pop_back();
    reader_.leave();
    return value;
  }

 private:
  Reader& reader_;
  std::vector<OpenContainer> containers_;
};

}  // namespace

Expected<json::Json, DecodeError> item_json_value(Reader& reader, const Item& first) {
  OpenStack stack(reader);
  Item item = first;
  for (;;) {
    // A map waiting for its next key: only a str is a key.
    if (!stack.empty() && stack.top().is_map && !stack.top().have_key) {
      if (item.type != Item::Type::Str) return Unexpected(DecodeError::invalid_type(describe_unexpected(item), kStringKey));
      stack.top().key = TRY(reader.read_text(item.length));
      stack.top().have_key = true;
      item = TRY(reader.next());
      continue;
    }

    json::Json value;
    bool complete = true;
    switch (item.type) {
      case Item::Type::Nil: value = nullptr; break;
      case Item::Type::Bool: value = item.boolean; break;
      case Item::Type::UInt: value = item.uint; break;
      case Item::Type::NegInt: value = item.sint; break;
      case Item::Type::Float32:
      case Item::Type::Float64:
        if (std::isfinite(item.real)) value = item.real;
        else value = nullptr;
        break;
      case Item::Type::Str: value = TRY(reader.read_text(item.length)); break;
      case Item::Type::Bin:
      case Item::Type::Ext: return Unexpected(DecodeError::invalid_type(describe_unexpected(item), kAnyJsonValue));
      case Item::Type::Array:
      case Item::Type::Map:
        TRY(stack.open(item));
        complete = false;
        break;
    }

    // Place the finished value, then close every container it completes.
    for (;;) {
      if (complete) {
        if (stack.empty()) return value;
        OpenContainer& parent = stack.top();
        if (parent.is_map) {
          // A repeated key replaces the value in the first key's place.
          parent.value[std::move(parent.key)] = std::move(value);
          parent.key.clear();
          parent.have_key = false;
        } else {
          parent.value.push_back(std::move(value));
        }
        --parent.remaining;
      }
      if (stack.empty() || stack.top().remaining != 0) break;
      value = stack.close();
      complete = true;
    }
    item = TRY(reader.next());
  }
}

Expected<json::Json, DecodeError> read_json_value(Reader& reader) {
  const Item item = TRY(reader.next());
  return item_json_value(reader, item);
}

}  // namespace platform::msgpack
