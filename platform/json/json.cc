#include "platform/json/json.h"

#include "platform/json/text_sink.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::json {

using namespace text;  // NOLINT(google-build-using-namespace): the writer's own pieces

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

// The last child of a non-empty array or object; null for anything else.
Json* last_child(Json& value) noexcept {
  if (value.is_array()) {
    Json::array_t& array = *value.get_ptr<Json::array_t*>();
    return array.empty() ? nullptr : &array.back();
  }
  if (value.is_object()) {
    Json::object_t& object = *value.get_ptr<Json::object_t*>();
    return object.empty() ? nullptr : &object.back().second;
  }
  return nullptr;
}

// Drops the last child, which must have no children of its own: its
// destruction then allocates nothing.
void drop_last_child(Json& value) noexcept {
  if (value.is_array()) {
    value.get_ptr<Json::array_t*>()->pop_back();
  } else {
    value.get_ptr<Json::object_t*>()->pop_back();  // the members are a vector
  }
}

}  // namespace

void dismantle(Json& value) noexcept {
  // The containers from `value` down to the one being emptied, as far as
  // they fit; below that, the way down is found again from the last one.
  constexpr std::size_t kKept = 64;
  std::array<Json*, kKept> path;
  std::size_t depth = 0;
  path[depth++] = &value;
  while (depth > 0) {
    Json* node = path[depth - 1];
    Json* child = last_child(*node);
    if (child == nullptr) {  // emptied: its parent drops it next
      --depth;
      continue;
    }
    if (last_child(*child) != nullptr) {
      if (depth < kKept) {
        path[depth++] = child;
        continue;
      }
      node = child;
      while (last_child(*last_child(*node)) != nullptr) node = last_child(*node);
    }
    drop_last_child(*node);
  }
  value = nullptr;
}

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
