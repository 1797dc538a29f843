#include "platform/json/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::json {

namespace {

using value_t = Json::value_t;

bool is_integer(value_t type) { return type == value_t::number_integer || type == value_t::number_unsigned; }

// Integers compare by value whether they were stored signed or unsigned.
bool integers_equal(const Json& a, const Json& b) {
  if (a.type() == b.type()) {
    return a.type() == value_t::number_integer ? a.get_ref<const Json::number_integer_t&>() ==
                                                     b.get_ref<const Json::number_integer_t&>()
                                               : a.get_ref<const Json::number_unsigned_t&>() ==
                                                     b.get_ref<const Json::number_unsigned_t&>();
  }
  const Json& signed_one = a.type() == value_t::number_integer ? a : b;
  const Json& unsigned_one = a.type() == value_t::number_integer ? b : a;
  Json::number_integer_t s = signed_one.get_ref<const Json::number_integer_t&>();
  return s >= 0 && static_cast<Json::number_unsigned_t>(s) == unsigned_one.get_ref<const Json::number_unsigned_t&>();
}

bool objects_equal(const Json::object_t& a, const Json::object_t& b) {
  if (a.size() != b.size()) return false;
  auto same_place = b.begin();
  for (const auto& [key, value] : a) {
    // Members usually stand in the same order; look further only when not.
    auto it = same_place->first == key ? same_place : b.find(key);
    if (it == b.end() || !strict_equal(value, it->second)) return false;
    ++same_place;
  }
  return true;
}

constexpr char kHexDigits[] = "0123456789abcdef";

// How many bytes more than itself each byte of a text takes when written:
// 1 for the short escapes \" \\ \b \t \n \f \r, 5 for \u00xx (the other
// control characters), 0 for everything from 0x20 up (including '/', DEL and
// every byte of a multi-byte UTF-8 sequence), which is copied.
constexpr auto kEscapeExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) extra[c] = 1;
  return extra;
}();

bool needs_escape(unsigned char c) { return kEscapeExtra[c] != 0; }

// Whether eight bytes of a text hold one that needs an escape: a byte below
// 0x20, a '"' or a '\\' is there exactly when one of the three "has a byte
// below n" tests sets a high bit (a borrow can only mark bytes after a real
// hit, never raise one on its own).
bool word_needs_escape(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  std::uint64_t quote = word ^ (kOnes * '"');
  std::uint64_t backslash = word ^ (kOnes * '\\');
  std::uint64_t hits =
      ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
  return (hits & kHighBits) != 0;
}

// The first byte of [text, end) that needs an escape, or `end`. Texts are
// mostly plain, so they are checked eight bytes at a time.
const char* find_escape(const char* text, const char* end) {
  while (end - text >= 8 && !word_needs_escape(text)) text += 8;
  while (text != end && !needs_escape(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// Writes a byte's escape at `out` (room for six bytes) and returns its end.
char* put_escape(char* out, unsigned char c) {
  char short_form = 0;
  switch (c) {
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    case '\b': short_form = 'b'; break;
    case '\t': short_form = 't'; break;
    case '\n': short_form = 'n'; break;
    case '\f': short_form = 'f'; break;
    case '\r': short_form = 'r'; break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      std::memcpy(out, escape, sizeof escape);
      return out + sizeof escape;
    }
  }
  out[0] = '\\';
  out[1] = short_form;
  return out + 2;
}

// The number of decimal digits of `value`.
std::size_t decimal_digits(std::uint64_t value) {
  std::size_t digits = 1;
  while (value >= 10000) {
    value /= 10000;
    digits += 4;
  }
  if (value >= 1000) return digits + 3;
  if (value >= 100) return digits + 2;
  if (value >= 10) return digits + 1;
  return digits;
}

std::size_t integer_size(std::int64_t value) {
  // The magnitude, computed so that the smallest value does not overflow.
  auto bits = static_cast<std::uint64_t>(value);
  std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - bits : bits;
  return decimal_digits(magnitude) + (value < 0 ? 1 : 0);
}

std::size_t integer_size(std::uint64_t value) { return decimal_digits(value); }

// Room a float's text may take: the longest shortest form of a double is 24
// bytes ("-2.2250738585072014e-308"), and ".0" may be added to a plain one.
constexpr std::size_t kFloatRoom = 32;

// Writes a float's text at `text` (kFloatRoom bytes) and returns its end: a
// finite value's shortest round-trip form, adjusted so that it reads back as
// a float: "100" becomes "100.0", and the exponent loses its '+' and leading
// zeros ("1e+20" -> "1e20", "1e-07" -> "1e-7"); a value that is not finite is
// "null".
char* put_float(char* text, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(text, "null", 4);
    return text + 4;
  }
  char* end = std::to_chars(text, text + kFloatRoom, value).ptr;
  char* exponent = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
  if (exponent == nullptr) {
    if (std::memchr(text, '.', static_cast<std::size_t>(end - text)) == nullptr) {
      std::memcpy(end, ".0", 2);
      end += 2;
    }
    return end;
  }
  char* out = exponent + 1;
  const char* digits = exponent + 1;
  if (*digits == '-') *out++ = *digits++;
  if (*digits == '+') ++digits;
  while (digits + 1 < end && *digits == '0') ++digits;
  std::memmove(out, digits, static_cast<std::size_t>(end - digits));
  return out + (end - digits);
}

// Writes text straight into a string's storage through a cursor instead of
// appending byte by byte. The string is lengthened ahead of the cursor a
// chunk at a time and cut back to what was written when the sink goes away.
// Lengthening fills the chunk, even within a capacity the caller reserved, so
// chunks follow what this sink has written (an answer's buffer holding many
// values already must not be filled far ahead for each small one).
class TextSink {
 public:
  explicit TextSink(std::string& out)
      : out_(out), start_(out.size()), cursor_(out.data() + out.size()), end_(cursor_) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { out_.resize(written()); }

  // The cursor, with room for at least `size` bytes after it.
  char* room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) grow(size);
    return cursor_;
  }
  void advance_to(char* cursor) { cursor_ = cursor; }
  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    cursor_ += text.size();
  }

 private:
  static constexpr std::size_t kMinChunk = 256;
  static constexpr std::size_t kMaxChunk = 64 * 1024;

  std::size_t written() const { return static_cast<std::size_t>(cursor_ - out_.data()); }

  void grow(std::size_t size) {
    std::size_t written_so_far = written();
    std::size_t chunk = std::max(size, std::clamp(written_so_far - start_, kMinChunk, kMaxChunk));
    out_.resize(written_so_far + chunk);
    cursor_ = out_.data() + written_so_far;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  std::size_t start_;
  char* cursor_;
  char* end_;
};

void put_string(TextSink& sink, std::string_view text) {
  const char* from = text.data();
  const char* end = from + text.size();
  // Room for the text as it is and both quotes; each escape asks again for
  // its own bytes and the rest.
  char* out = sink.room(text.size() + 2);
  *out++ = '"';
  for (;;) {
    const char* stop = find_escape(from, end);
    std::memcpy(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    if (stop == end) break;
    sink.advance_to(out);
    out = sink.room(6 + static_cast<std::size_t>(end - stop - 1) + 1);
    out = put_escape(out, static_cast<unsigned char>(*stop));
    from = stop + 1;
  }
  *out++ = '"';
  sink.advance_to(out);
}

template <typename Integer>
void put_integer(TextSink& sink, Integer value) {
  // 20 digits and a sign at most.
  char* out = sink.room(24);
  sink.advance_to(std::to_chars(out, out + 24, value).ptr);
}

// A member's key with its quotes, the ':' after it and, for any member but
// the first, the ',' before it. Keys are short and plain nearly always: those
// are copied with one room check.
void put_key(TextSink& sink, std::string_view key, bool first) {
  const char* end = key.data() + key.size();
  if (find_escape(key.data(), end) != end) {
    if (!first) sink.put(',');
    put_string(sink, key);
    sink.put(':');
    return;
  }
  char* out = sink.room(key.size() + 4);
  if (!first) *out++ = ',';
  *out++ = '"';
  std::memcpy(out, key.data(), key.size());
  out += key.size();
  *out++ = '"';
  *out++ = ':';
  sink.advance_to(out);
}

void put_value(TextSink& sink, const Json& value);

// A value that is neither an object nor an array.
void put_scalar(TextSink& sink, const Json& value) {
  switch (value.type()) {
    case value_t::string:
      put_string(sink, *value.get_ptr<const Json::string_t*>());
      return;
    case value_t::boolean:
      sink.put(*value.get_ptr<const Json::boolean_t*>() ? std::string_view("true") : std::string_view("false"));
      return;
    case value_t::number_integer:
      put_integer(sink, *value.get_ptr<const Json::number_integer_t*>());
      return;
    case value_t::number_unsigned:
      put_integer(sink, *value.get_ptr<const Json::number_unsigned_t*>());
      return;
    case value_t::number_float: {
      char* out = sink.room(kFloatRoom);
      sink.advance_to(put_float(out, *value.get_ptr<const Json::number_float_t*>()));
      return;
    }
    default:
      // null, and the two kinds that never come from a document (binary,
      // discarded), are written as null.
      sink.put("null");
      return;
  }
}

// Members and elements that are not containers are written in the loop
// itself; only nested containers cost a call.
void put_element(TextSink& sink, const Json& value) {
  if (value.is_structured()) {
    put_value(sink, value);
  } else {
    put_scalar(sink, value);
  }
}

void put_value(TextSink& sink, const Json& value) {
  if (value.is_object()) {
    const auto& members = *value.get_ptr<const Json::object_t*>();
    sink.put('{');
    bool first = true;
    for (const auto& [key, member] : members) {
      put_key(sink, key, first);
      first = false;
      put_element(sink, member);
    }
    sink.put('}');
  } else if (value.is_array()) {
    const auto& elements = *value.get_ptr<const Json::array_t*>();
    sink.put('[');
    bool first = true;
    for (const Json& element : elements) {
      if (!first) sink.put(',');
      first = false;
      put_element(sink, element);
    }
    sink.put(']');
  } else {
    put_scalar(sink, value);
  }
}

}  // namespace

bool strict_equal(const Json& a, const Json& b) {
  value_t ta = a.type();
  value_t tb = b.type();
  if (is_integer(ta) && is_integer(tb)) return integers_equal(a, b);
  if (ta != tb) return false;
  switch (ta) {
    case value_t::null:
    case value_t::discarded:
      return true;
    case value_t::boolean:
      return a.get_ref<const Json::boolean_t&>() == b.get_ref<const Json::boolean_t&>();
    case value_t::number_float:
      return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
    case value_t::string:
      return a.get_ref<const Json::string_t&>() == b.get_ref<const Json::string_t&>();
    case value_t::binary:
      return a.get_ref<const Json::binary_t&>() == b.get_ref<const Json::binary_t&>();
    case value_t::array: {
      const auto& xs = a.get_ref<const Json::array_t&>();
      const auto& ys = b.get_ref<const Json::array_t&>();
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (!strict_equal(xs[i], ys[i])) return false;
      }
      return true;
    }
    case value_t::object:
      return objects_equal(a.get_ref<const Json::object_t&>(), b.get_ref<const Json::object_t&>());
    default:
      return false;
  }
}

bool is_empty_object(const Json& value) { return value.is_object() && value.empty(); }

const Json& null_value() {
  static const Json null;
  return null;
}

const Json& member_or(const Json& document, const char* key, const Json& missing) {
  if (!document.is_object()) return missing;
  auto found = document.find(key);
  return found == document.end() ? missing : *found;
}

void write_json_string(std::string& out, std::string_view text) {
  TextSink sink(out);
  put_string(sink, text);
}

void write_json(std::string& out, const Json& value) {
  TextSink sink(out);
  put_value(sink, value);
}

std::string to_json_text(const Json& value) {
  std::string out;
  write_json(out, value);
  return out;
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  const char* at = text.data();
  const char* end = at + text.size();
  // Plain words are skipped whole; the bytes of the others, and of the short
  // tail, add what their escapes take.
  for (; end - at >= 8; at += 8) {
    if (!word_needs_escape(at)) continue;
    for (int i = 0; i < 8; ++i) size += kEscapeExtra[static_cast<unsigned char>(at[i])];
  }
  for (; at != end; ++at) size += kEscapeExtra[static_cast<unsigned char>(*at)];
  return size;
}

namespace {

// The length of a value that is neither an object nor an array.
std::size_t scalar_size(const Json& value) {
  switch (value.type()) {
    case value_t::string:
      return json_string_size(*value.get_ptr<const Json::string_t*>());
    case value_t::boolean:
      return *value.get_ptr<const Json::boolean_t*>() ? 4 : 5;
    case value_t::number_integer:
      return integer_size(*value.get_ptr<const Json::number_integer_t*>());
    case value_t::number_unsigned:
      return integer_size(*value.get_ptr<const Json::number_unsigned_t*>());
    case value_t::number_float: {
      char text[kFloatRoom];
      return static_cast<std::size_t>(put_float(text, *value.get_ptr<const Json::number_float_t*>()) - text);
    }
    default:
      return 4;  // null
  }
}

// As put_element(): only nested containers cost a call.
std::size_t element_size(const Json& value) {
  return value.is_structured() ? json_text_size(value) : scalar_size(value);
}

}  // namespace

std::size_t json_text_size(const Json& value) {
  if (value.is_object()) {
    const auto& members = *value.get_ptr<const Json::object_t*>();
    // Braces, one ':' per member and the commas between them.
    std::size_t size = 2 + members.size() + (members.empty() ? 0 : members.size() - 1);
    for (const auto& [key, member] : members) size += json_string_size(key) + element_size(member);
    return size;
  }
  if (value.is_array()) {
    const auto& elements = *value.get_ptr<const Json::array_t*>();
    std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
    for (const Json& element : elements) size += element_size(element);
    return size;
  }
  return scalar_size(value);
}

}  // namespace platform::json
