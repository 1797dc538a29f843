#include "platform/msgpack/json_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io/byte_source.h"
#include "platform/msgpack/span_decoder.h"
#include "platform/text/utf8.h"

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

// The quick decoder's target for a Json value (span_decoder.h).
struct JsonTarget {
  using Value = json::Json;
  using Members = json::Json::object_t::Container;

  class Object {
   public:
    explicit Object(Members& members) : members_(members) {}
    bool contains(std::string_view key) const {
      for (const auto& member : members_) {
        const std::string& name = member.first;
        if (name.size() == key.size() && (key.empty() || (name[0] == key[0] && name == key))) return true;
      }
      return false;
    }
    json::Json& add(std::string_view key) { return members_.emplace_back(std::string(key), json::Json()).second; }
    bool has_repeated_key() const {
      std::vector<std::string_view> keys;
      keys.reserve(members_.size());
      for (const auto& member : members_) keys.emplace_back(member.first);
      return repeats(std::move(keys));
    }

   private:
    Members& members_;
  };

  static void set_null(json::Json& out) { out = nullptr; }
  static void set_boolean(json::Json& out, bool value) { out = value; }
  static void set_unsigned(json::Json& out, std::uint64_t value) { out = value; }
  static void set_signed(json::Json& out, std::int64_t value) { out = value; }
  static void set_real(json::Json& out, double value) { out = value; }
  static void set_string(json::Json& out, std::string_view value) { out = std::string(value); }
  static json::Json* begin_array(json::Json& out, std::size_t count) {
    out = json::Json::array();
    json::Json::array_t& elements = out.get_ref<json::Json::array_t&>();
    elements.resize(count);
    return elements.data();
  }
  static Object begin_object(json::Json& out, std::size_t count) {
    out = json::Json::object();
    auto& members = static_cast<Members&>(out.get_ref<json::Json::object_t&>());
    members.reserve(count);
    return Object(members);
  }
};

}  // namespace

Expected<void, DecodeError> decode_json_value(std::span<const std::uint8_t> bytes, json::Json& out) {
  JsonTarget target;
  if (SpanDecoder<JsonTarget>(bytes, target).value(out, 0)) return {};
  MemorySource source(bytes);
  Reader reader(source);
  out = TRY(read_json_value(reader));
  return {};
}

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
