/*
 * Implements lookup and update on insertion-ordered tables, deep origin stamping, the one-line
 * descriptions used in failures, and the layered merge of tables. Lookups scan entries linearly.
 * merge_into descends only where both sides hold a table and replaces everything else whole.
 */
#include "platform/config/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace platform::config {

const Value* Table::find(std::string_view key) const {
  for (const auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

Value* Table::find(std::string_view key) {
  for (auto& entry : entries_)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void Table::set(std::string key, Value value) {
  // Replacing in place keeps the key at its first position, so no key appears twice.
  if (Value* present = find(key)) {
    *present = std::move(value);
    return;
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void Value::set_origin_deep(const Origin& origin) {
  origin_ = origin;
  // Recursion reaches every nested array element and table entry, so a whole subtree reports one
  // origin.
  if (auto* array = std::get_if<Array>(&data_))
    for (auto& element : *array) element.set_origin_deep(origin);
  if (auto* table = std::get_if<Table>(&data_))
    for (auto& entry : *table) entry.second.set_origin_deep(origin);
}

namespace {

// A string as a failure quotes it: between double quotes, with quotes,
// backslashes and control characters escaped so that the text stays on one line.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
          out += buffer;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(double number) {
  if (std::isnan(number)) return "nan";
  if (std::isinf(number)) return number < 0 ? "-inf" : "inf";
  char buffer[64];
  // to_chars with no format gives the shortest text that reads back as the same double, for
  // example 2.5.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string Value::describe() const {
  switch (kind()) {
    case Kind::String: return "string " + quoted(*as_string());
    case Kind::Integer: return "integer " + std::to_string(*as_integer());
    case Kind::Float: return "float " + float_text(*as_float());
    case Kind::Boolean: return *as_boolean() ? "boolean true" : "boolean false";
    case Kind::Datetime: return "date-time " + std::get<DatetimeText>(data_).text;
    case Kind::Array: return "array";
    case Kind::Table: return "table";
  }
  return "value";
}

void merge_into(Table& base, const Table& over) {
  for (const auto& [key, value] : over) {
    Value* present = base.find(key);
    // For example, base a = {x = 1, y = 2} merged with over a = {y = 3} gives a = {x = 1, y = 3},
    // while an array under a is replaced whole.
    if (present != nullptr && present->as_table() != nullptr && value.as_table() != nullptr) {
      merge_into(*present->as_table(), *value.as_table());
      continue;
    }
    base.set(key, value);
  }
}

}  // namespace platform::config
