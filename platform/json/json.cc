#include "platform/json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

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

// Whether a byte of a text is written as an escape. Short escapes are written for \b \t \n \f \r, \u00xx for the other control
// characters; everything from 0x20 up (including '/', DEL and every byte of a
// multi-byte UTF-8 sequence) is copied.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      out.append(escape, sizeof escape);
    }
  }
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

template <typename Integer>
std::size_t integer_size(Integer value) {
  char buffer[24];
  return static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, value).ptr - buffer);
}

// A float's text: a finite value's shortest round-trip form, adjusted so that
// it reads back as a float: "100" becomes "100.0", and the exponent loses its
// '+' and leading zeros ("1e+20" -> "1e20", "1e-07" -> "1e-7"); a value that
// is not finite is "null". The text is written into `text` (40 bytes) and its
// length returned.
std::size_t format_float(char* text, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(text, "null", 4);
    return 4;
  }
  char buffer[40];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  char* end = result.ptr;
  char* exponent = static_cast<char*>(std::memchr(buffer, 'e', static_cast<std::size_t>(end - buffer)));
  char* out = text;
  if (exponent == nullptr) {
    out = std::copy(buffer, end, out);
    if (std::memchr(buffer, '.', static_cast<std::size_t>(end - buffer)) == nullptr) out = std::copy_n(".0", 2, out);
    return static_cast<std::size_t>(out - text);
  }
  out = std::copy(buffer, exponent + 1, out);
  char* digits = exponent + 1;
  if (*digits == '-') *out++ = *digits++;
  if (*digits == '+') ++digits;
  while (digits + 1 < end && *digits == '0') ++digits;
  out = std::copy(digits, end, out);
  return static_cast<std::size_t>(out - text);
}

void append_float(std::string& out, double value) {
  char text[40];
  out.append(text, format_float(text, value));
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
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!needs_escape(c)) continue;
    out.append(text.data() + run_start, i - run_start);
    append_escape(out, c);
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
  out += '"';
}

void write_json(std::string& out, const Json& value) {
  switch (value.type()) {
    case value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        write_json(out, member);
      }
      out += '}';
      return;
    }
    case value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value.get_ref<const Json::array_t&>()) {
        if (!first) out += ',';
        first = false;
        write_json(out, element);
      }
      out += ']';
      return;
    }
    case value_t::string:
      write_json_string(out, value.get_ref<const Json::string_t&>());
      return;
    case value_t::boolean:
      out += value.get_ref<const Json::boolean_t&>() ? "true" : "false";
      return;
    case value_t::number_integer:
      append_integer(out, value.get_ref<const Json::number_integer_t&>());
      return;
    case value_t::number_unsigned:
      append_integer(out, value.get_ref<const Json::number_unsigned_t&>());
      return;
    case value_t::number_float:
      append_float(out, value.get_ref<const Json::number_float_t&>());
      return;
    default:
      // null, and the two kinds that never come from a document (binary,
      // discarded), are written as null.
      out += "null";
      return;
  }
}

std::string to_json_text(const Json& value) {
  std::string out;
  write_json(out, value);
  return out;
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (!needs_escape(byte)) continue;
    // \" \\ \b \t \n \f \r take two bytes, \u00xx six.
    bool short_escape = byte == '"' || byte == '\\' || byte == '\b' || byte == '\t' || byte == '\n' || byte == '\f' ||
                        byte == '\r';
    size += short_escape ? 1 : 5;
  }
  return size;
}

std::size_t json_text_size(const Json& value) {
  switch (value.type()) {
    case value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      // Braces, one ':' per member and the commas between them.
      std::size_t size = 2 + members.size() + (members.empty() ? 0 : members.size() - 1);
      for (const auto& [key, member] : members) size += json_string_size(key) + json_text_size(member);
      return size;
    }
    case value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      std::size_t size = 2 + (elements.empty() ? 0 : elements.size() - 1);
      for (const Json& element : elements) size += json_text_size(element);
      return size;
    }
    case value_t::string:
      return json_string_size(value.get_ref<const Json::string_t&>());
    case value_t::boolean:
      return value.get_ref<const Json::boolean_t&>() ? 4 : 5;
    case value_t::number_integer:
      return integer_size(value.get_ref<const Json::number_integer_t&>());
    case value_t::number_unsigned:
      return integer_size(value.get_ref<const Json::number_unsigned_t&>());
    case value_t::number_float: {
      char text[40];
      return format_float(text, value.get_ref<const Json::number_float_t&>());
    }
    default:
      return 4;  // null
  }
}

}  // namespace platform::json
