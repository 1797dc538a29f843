// Typed reading of values from a merged view, with failures that say what
// was found, what was expected, the key path, the profile and the file.
//
// Nothing is converted: a text field takes only a TOML string, a count only a
// TOML integer in its range, a flag only a TOML boolean.
//
// A record is read either from a table, whose keys name its fields (keys that
// match no field are ignored), or from an array, whose elements give the
// fields by position: all of them, optional fields included, since an
// element cannot be left empty; elements beyond them are ignored.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/config/config_error.h"
#include "platform/config/layered_config.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"

namespace platform::config {

// Failures about `value` at `key_path`, in the profile and file that gave it.
ConfigError invalid_type_at(const Value& value, std::string_view key_path, std::string expected);
ConfigError invalid_value_at(const Value& value, std::string_view key_path, std::string expected);

// "a.b" from "a" and "b"; "b" when `parent` is empty.
std::string join_key(std::string_view parent, std::string_view key);

// How an unsigned range is named in failures: "an unsigned 64-bit integer",
// "an unsigned 32-bit integer", "an unsigned 16-bit integer", otherwise
// "an integer from 0 to <max>".
std::string unsigned_expectation(std::uint64_t max);

Expected<std::string, ConfigError> read_string(const Value& value, std::string_view key_path);
Expected<bool, ConfigError> read_boolean(const Value& value, std::string_view key_path);
// An integer from 0 to `max`; another kind is an invalid type, an integer out
// of range an invalid value.
Expected<std::uint64_t, ConfigError> read_unsigned(const Value& value, std::string_view key_path,
                                                   std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
// A table; another kind is an invalid type expecting `expected`.
Expected<const Table*, ConfigError> read_table(const Value& value, std::string_view key_path,
                                               std::string expected = "a table");

class RecordReader {
 public:
  // Opens `value`, found at `key_path` of `view`, as the record `name` with
  // `field_count` fields. Another kind than a table or an array fails as an
  // invalid type expecting "struct <name>"; a shorter array as an invalid
  // length expecting "struct <name> with <field_count> elements".
  static Expected<RecordReader, ConfigError> open(const View& view, const Value& value, std::string key_path,
                                                  std::string name, std::size_t field_count);

  // The field numbered `index` and named `name`: nullptr when a table lacks it.
  const Value* field(std::size_t index, std::string_view name) const;
  // Where the field sits: "<path>.<name>" in a table, "<path>[<index>]" in an array.
  std::string field_path(std::size_t index, std::string_view name) const;

  Expected<std::string, ConfigError> required_string(std::size_t index, std::string_view name) const;
  Expected<std::optional<std::string>, ConfigError> optional_string(std::size_t index, std::string_view name) const;
  Expected<std::optional<bool>, ConfigError> optional_boolean(std::size_t index, std::string_view name) const;
  Expected<std::optional<std::uint64_t>, ConfigError> optional_unsigned(
      std::size_t index, std::string_view name,
      std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) const;
  // A field that must be present, as a failure naming it when it is not.
  Expected<const Value*, ConfigError> required(std::size_t index, std::string_view name) const;

 private:
  RecordReader(const View& view, std::string key_path, const Table* table, const Array* array)
      : view_(&view), key_path_(std::move(key_path)), table_(table), array_(array) {}

  const View* view_;
  std::string key_path_;
  const Table* table_;
  const Array* array_;
};

}  // namespace platform::config
