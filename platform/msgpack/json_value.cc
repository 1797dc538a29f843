#include "platform/msgpack/json_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/io/byte_source.h"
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

// Decodes a value from a byte span in one recursive pass. Every failure or
// unusual case returns false and leaves the answer to the streaming reader, so
// this decoder needs no error texts of its own: it only has to build exactly
// the value the reader would build whenever it succeeds.
class SpanDecoder {
 public:
  explicit SpanDecoder(std::span<const std::uint8_t> bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool value(json::Json& out, std::size_t depth) {
    if (at_ == end_) return false;
    const std::uint8_t marker = *at_++;
    if (marker <= 0x7f) {
      out = std::uint64_t{marker};
      return true;
    }
    if (marker >= 0xe0) {
      out = std::int64_t{static_cast<std::int8_t>(marker)};
      return true;
    }
    if (marker <= 0x8f) return map(out, marker - 0x80u, depth);
    if (marker <= 0x9f) return array(out, marker - 0x90u, depth);
    if (marker <= 0xbf) return string(out, marker - 0xa0u);
    switch (marker) {
      case 0xc0: out = nullptr; return true;
      case 0xc2: out = false; return true;
      case 0xc3: out = true; return true;
      case 0xca: {
        std::uint64_t bits = 0;
        if (!big_endian(4, bits)) return false;
        finite_or_null(out, std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
        return true;
      }
      case 0xcb: {
        std::uint64_t bits = 0;
        if (!big_endian(8, bits)) return false;
        finite_or_null(out, std::bit_cast<double>(bits));
        return true;
      }
      case 0xcc: case 0xcd: case 0xce: case 0xcf: {
        std::uint64_t number = 0;
        if (!big_endian(std::size_t{1} << (marker - 0xcc), number)) return false;
        out = number;
        return true;
      }
      case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
        const std::size_t width = std::size_t{1} << (marker - 0xd0);
        std::uint64_t raw = 0;
        if (!big_endian(width, raw)) return false;
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        const auto number = static_cast<std::int64_t>(raw << shift) >> shift;
        // A non-negative value is unsigned whatever its encoding.
        if (number >= 0) out = static_cast<std::uint64_t>(number);
        else out = number;
        return true;
      }
      case 0xd9: case 0xda: case 0xdb: {
        std::uint64_t length = 0;
        return big_endian(std::size_t{1} << (marker - 0xd9), length) && string(out, length);
      }
      case 0xdc: case 0xdd: {
        std::uint64_t count = 0;
        return big_endian(marker == 0xdc ? 2 : 4, count) && array(out, count, depth);
      }
      case 0xde: case 0xdf: {
        std::uint64_t count = 0;
        return big_endian(marker == 0xde ? 2 : 4, count) && map(out, count, depth);
      }
      default: return false;  // bin, ext and the reserved marker
    }
  }

 private:
  // Deeper values are rare; the streaming reader, with its explicit stack and
  // its depth limit, takes them.
  static constexpr std::size_t kDeepest = 64;
  // Maps up to this size look for a repeated key member by member; larger ones
  // sort their keys once.
  static constexpr std::size_t kScannedMap = 16;

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

  bool big_endian(std::size_t width, std::uint64_t& number) {
    if (remaining() < width) return false;
    number = 0;
    for (std::size_t i = 0; i < width; ++i) number = (number << 8) | at_[i];
    at_ += width;
    return true;
  }

  static void finite_or_null(json::Json& out, double real) {
    if (std::isfinite(real)) out = real;
    else out = nullptr;
  }

  // The next `length` bytes as text, when they are valid UTF-8.
  bool text(std::uint64_t length, std::string_view& view) {
    if (remaining() < length) return false;
    view = std::string_view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(length));
    at_ += length;
    bool ascii = true;
    for (char c : view) ascii &= static_cast<unsigned char>(c) < 0x80;
    return ascii || platform::text::is_valid_utf8(view);
  }

  bool string(json::Json& out, std::uint64_t length) {
    std::string_view view;
    if (!text(length, view)) return false;
    out = std::string(view);
    return true;
  }

  bool array(json::Json& out, std::uint64_t count, std::size_t depth) {
    // Every element takes at least one byte.
    if (depth >= kDeepest || count > remaining()) return false;
    out = json::Json::array();
    json::Json::array_t& elements = out.get_ref<json::Json::array_t&>();
    elements.resize(static_cast<std::size_t>(count));
    for (json::Json& element : elements) {
      if (!value(element, depth + 1)) return false;
    }
    return true;
  }

  bool map(json::Json& out, std::uint64_t count, std::size_t depth) {
    // Every entry takes at least two bytes.
    if (depth >= kDeepest || count > remaining() / 2) return false;
    out = json::Json::object();
    auto& members = static_cast<json::Json::object_t::Container&>(out.get_ref<json::Json::object_t&>());
    members.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string_view key;
      if (!map_key(key)) return false;
      if (count <= kScannedMap) {
        for (const auto& member : members) {
          const std::string& name = member.first;
          if (name.size() == key.size() && (key.empty() || (name[0] == key[0] && name == key))) return false;
        }
      }
      members.emplace_back(std::string(key), json::Json());
      if (!value(members.back().second, depth + 1)) return false;
    }
    return count <= kScannedMap || !has_repeated_key(members);
  }

  bool map_key(std::string_view& key) {
    if (at_ == end_) return false;
    const std::uint8_t marker = *at_++;
    std::uint64_t length = 0;
    if (marker >= 0xa0 && marker <= 0xbf) {
      length = marker - 0xa0u;
    } else if (marker >= 0xd9 && marker <= 0xdb) {
      if (!big_endian(std::size_t{1} << (marker - 0xd9), length)) return false;
    } else {
      return false;
    }
    return text(length, key);
  }

  static bool has_repeated_key(const json::Json::object_t::Container& members) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& member : members) keys.emplace_back(member.first);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
};

}  // namespace

Expected<void, DecodeError> decode_json_value(std::span<const std::uint8_t> bytes, json::Json& out) {
  if (SpanDecoder(bytes).value(out, 0)) return {};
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
