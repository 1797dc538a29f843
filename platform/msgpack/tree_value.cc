#include "platform/msgpack/tree_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/text/utf8.h"

namespace platform::msgpack {

namespace {

using json::Tree;

// Takes exactly what the Json quick path takes (json_value.cc), with the
// same limits, and refuses the rest.
class TreeDecoder {
 public:
  TreeDecoder(std::span<const std::uint8_t> bytes, Tree& tree)
      : at_(bytes.data()), end_(bytes.data() + bytes.size()), tree_(tree) {}

  bool value(Tree::Node& out, std::size_t depth) {
    if (at_ == end_) return false;
    const std::uint8_t marker = *at_++;
    if (marker <= 0x7f) {
      Tree::set_unsigned(out, marker);
      return true;
    }
    if (marker >= 0xe0) {
      Tree::set_signed(out, static_cast<std::int8_t>(marker));
      return true;
    }
    if (marker <= 0x8f) return map(out, marker - 0x80u, depth);
    if (marker <= 0x9f) return array(out, marker - 0x90u, depth);
    if (marker <= 0xbf) return string(out, marker - 0xa0u);
    switch (marker) {
      case 0xc0: Tree::set_null(out); return true;
      case 0xc2: Tree::set_boolean(out, false); return true;
      case 0xc3: Tree::set_boolean(out, true); return true;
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
        Tree::set_unsigned(out, number);
        return true;
      }
      case 0xd0: case 0xd1: case 0xd2: case 0xd3: {
        const std::size_t width = std::size_t{1} << (marker - 0xd0);
        std::uint64_t raw = 0;
        if (!big_endian(width, raw)) return false;
        const unsigned shift = static_cast<unsigned>(64 - 8 * width);
        const auto number = static_cast<std::int64_t>(raw << shift) >> shift;
        // A non-negative value is unsigned whatever its encoding.
        if (number >= 0) Tree::set_unsigned(out, static_cast<std::uint64_t>(number));
        else Tree::set_signed(out, number);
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
  static constexpr std::size_t kDeepest = 64;
  static constexpr std::size_t kScannedMap = 16;

  std::size_t remaining() const { return static_cast<std::size_t>(end_ - at_); }

  bool big_endian(std::size_t width, std::uint64_t& number) {
    if (remaining() < width) return false;
    number = 0;
    for (std::size_t i = 0; i < width; ++i) number = (number << 8) | at_[i];
    at_ += width;
    return true;
  }

  static void finite_or_null(Tree::Node& out, double real) {
    if (std::isfinite(real)) Tree::set_real(out, real);
    else Tree::set_null(out);
  }

  bool text(std::uint64_t length, std::string_view& view) {
    if (remaining() < length) return false;
    view = std::string_view(reinterpret_cast<const char*>(at_), static_cast<std::size_t>(length));
    at_ += length;
    bool ascii = true;
    for (char c : view) ascii &= static_cast<unsigned char>(c) < 0x80;
    return ascii || platform::text::is_valid_utf8(view);
  }

  bool string(Tree::Node& out, std::uint64_t length) {
    std::string_view view;
    if (!text(length, view)) return false;
    tree_.set_string(out, view);
    return true;
  }

  bool array(Tree::Node& out, std::uint64_t count, std::size_t depth) {
    // Every element takes at least one byte.
    if (depth >= kDeepest || count > remaining()) return false;
    Tree::Node* elements = tree_.set_array(out, static_cast<std::uint32_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      if (!value(elements[i], depth + 1)) return false;
    }
    return true;
  }

  bool map(Tree::Node& out, std::uint64_t count, std::size_t depth) {
    // Every entry takes at least two bytes.
    if (depth >= kDeepest || count > remaining() / 2) return false;
    Tree::Member* members = tree_.set_object(out, static_cast<std::uint32_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string_view key;
      if (!map_key(key)) return false;
      if (count <= kScannedMap) {
        for (std::uint64_t j = 0; j < i; ++j) {
          const std::string_view name = members[j].key;
          if (name.size() == key.size() && (key.empty() || (name[0] == key[0] && name == key))) return false;
        }
      }
      tree_.set_key(members[i], key);
      if (!value(members[i].value, depth + 1)) return false;
    }
    return count <= kScannedMap || !has_repeated_key(members, count);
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

  static bool has_repeated_key(const Tree::Member* members, std::uint64_t count) {
    std::vector<std::string_view> keys;
    keys.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) keys.push_back(members[i].key);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  Tree& tree_;
};

}  // namespace

bool decode_tree_value(std::span<const std::uint8_t> bytes, json::Tree& tree, json::Tree::Node& place) {
  return TreeDecoder(bytes, tree).value(place, 0);
}

}  // namespace platform::msgpack
