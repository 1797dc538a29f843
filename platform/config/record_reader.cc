/*
 * Turns values of the merged tree into typed results, and every failure is stamped with a key
 * path. The free readers check one value's kind, and for integers its range, and convert nothing.
 * RecordReader::open decides once whether a record is a table read by key or an array read by
 * position. field, field_path and the typed readers then route every lookup and path through that
 * choice. Missing fields are reported through the view, because there is no value to take a
 * profile and file from.
 */
#include "platform/config/record_reader.h"

namespace platform::config {

namespace {

// Failures built here take their profile and file from the value itself, so after layers are
// merged they point at whichever layer wrote that value.
ConfigError with_origin(ConfigError error, const Value& value, std::string_view key_path) {
  error.at_key(std::string(key_path)).in_profile(value.origin().profile).in_file(value.origin().file);
  return error;
}

}  // namespace

ConfigError invalid_type_at(const Value& value, std::string_view key_path, std::string expected) {
  return with_origin(ConfigError::invalid_type(value.describe(), std::move(expected)), value, key_path);
}

ConfigError invalid_value_at(const Value& value, std::string_view key_path, std::string expected) {
  return with_origin(ConfigError::invalid_value(value.describe(), std::move(expected)), value, key_path);
}

std::string join_key(std::string_view parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  return std::string(parent) + "." + std::string(key);
}

std::string unsigned_expectation(std::uint64_t max) {
  // Exact maxima of the standard widths get a type name, and any other bound is spelled out: max
  // 10 gives "an integer from 0 to 10".
  if (max == std::numeric_limits<std::uint64_t>::max()) return "an unsigned 64-bit integer";
  if (max == std::numeric_limits<std::uint32_t>::max()) return "an unsigned 32-bit integer";
  if (max == std::numeric_limits<std::uint16_t>::max()) return "an unsigned 16-bit integer";
  return "an integer from 0 to " + std::to_string(max);
}

Expected<std::string, ConfigError> read_string(const Value& value, std::string_view key_path) {
  if (const std::string* text = value.as_string()) return *text;
  return Unexpected(invalid_type_at(value, key_path, "a string"));
}

Expected<bool, ConfigError> read_boolean(const Value& value, std::string_view key_path) {
  if (const bool* flag = value.as_boolean()) return *flag;
  return Unexpected(invalid_type_at(value, key_path, "a boolean"));
}

Expected<std::uint64_t, ConfigError> read_unsigned(const Value& value, std::string_view key_path,
                                                   std::uint64_t max) {
  // A non-integer is a wrong type and an integer outside the range is a wrong value, so float 2.5
  // and integer -1 fail differently under the same expectation.
  const std::int64_t* integer = value.as_integer();
  if (integer == nullptr) return Unexpected(invalid_type_at(value, key_path, unsigned_expectation(max)));
  // The sign test must come first, because -1 cast to uint64 would become 18446744073709551615 and
  // pass any max.
  if (*integer < 0 || static_cast<std::uint64_t>(*integer) > max)
    return Unexpected(invalid_value_at(value, key_path, unsigned_expectation(max)));
  return static_cast<std::uint64_t>(*integer);
}

Expected<const Table*, ConfigError> read_table(const Value& value, std::string_view key_path, std::string expected) {
  if (const Table* table = value.as_table()) return table;
  return Unexpected(invalid_type_at(value, key_path, std::move(expected)));
}

Expected<RecordReader, ConfigError> RecordReader::open(const View& view, const Value& value, std::string key_path,
                                                       std::string name, std::size_t field_count) {
  // A table is tried first and accepted whatever it holds; keys that match no field are simply
  // never looked up.
  if (const Table* table = value.as_table()) return RecordReader(view, std::move(key_path), table, nullptr);
  if (const Array* array = value.as_array()) {
    // An array must hold an element for every field, so position lookups below field_count never
    // miss. Extra elements are allowed, for example three elements for two fields.
    if (array->size() < field_count)
      return Unexpected(with_origin(
          ConfigError::invalid_length(array->size(),
                                      "struct " + name + " with " + std::to_string(field_count) + " elements"),
          value, key_path));
    return RecordReader(view, std::move(key_path), nullptr, array);
  }
  return Unexpected(invalid_type_at(value, key_path, "struct " + name));
}

const Value* RecordReader::field(std::size_t index, std::string_view name) const {
  // In array mode the name is ignored and an index past the end reads as absent; in table mode the
  // index is ignored.
  if (array_ != nullptr) return index < array_->size() ? &(*array_)[index] : nullptr;
  return table_->find(name);
}

std::string RecordReader::field_path(std::size_t index, std::string_view name) const {
  if (array_ != nullptr) return key_path_ + "[" + std::to_string(index) + "]";
  return join_key(key_path_, name);
}

Expected<const Value*, ConfigError> RecordReader::required(std::size_t index, std::string_view name) const {
  if (const Value* value = field(index, name)) return value;
  // The failure comes from the view, so it names the view's profile and file and the record's own
  // path, not the field's path.
  return Unexpected(view_->missing_field(std::string(name), key_path_));
}

Expected<std::string, ConfigError> RecordReader::required_string(std::size_t index, std::string_view name) const {
  const Value* value = TRY(required(index, name));
  return read_string(*value, field_path(index, name));
}

Expected<std::optional<std::string>, ConfigError> RecordReader::optional_string(std::size_t index,
                                                                                std::string_view name) const {
  const Value* value = field(index, name);
  // An absent field is a success holding nothing, but a present one of the wrong kind still fails.
  if (value == nullptr) return std::optional<std::string>();
  return std::optional<std::string>(TRY(read_string(*value, field_path(index, name))));
}

Expected<std::optional<bool>, ConfigError> RecordReader::optional_boolean(std::size_t index,
                                                                          std::string_view name) const {
  const Value* value = field(index, name);
  if (value == nullptr) return std::optional<bool>();
  return std::optional<bool>(TRY(read_boolean(*value, field_path(index, name))));
}

Expected<std::optional<std::uint64_t>, ConfigError> RecordReader::optional_unsigned(std::size_t index,
                                                                                    std::string_view name,
                                                                                    std::uint64_t max) const {
  const Value* value = field(index, name);
  if (value == nullptr) return std::optional<std::uint64_t>();
  return std::optional<std::uint64_t>(TRY(read_unsigned(*value, field_path(index, name), max)));
}

}  // namespace platform::config
