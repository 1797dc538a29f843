// The configuration value tree: what a TOML document holds once parsed, in a
// form of our own so that callers never see the TOML library's types.
//
// Every value remembers where it came from (its Origin: the profile and the
// file, empty for values built in code) so that a failure can say which
// profile and file supplied a bad value after the layers have been merged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::config {

enum class Kind { String, Integer, Float, Boolean, Datetime, Array, Table };

// Where a value was written. `file` is empty for built-in defaults.
struct Origin {
  std::string profile;
  std::string file;
};

class Value;

// A table keeps its keys in insertion order; keys compare exactly.
class Table {
 public:
  using Entry = std::pair<std::string, Value>;

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Replaces the value under `key`, or appends it when the key is new.
  void set(std::string key, Value value);

  // Defined after Value: clang instantiates the vector's size() at once,
  // which needs Value complete.
  std::size_t size() const;
  bool empty() const;
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  std::vector<Entry>::iterator begin() { return entries_.begin(); }
  std::vector<Entry>::iterator end() { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

using Array = std::vector<Value>;

// A date, time or date-time kept as the text TOML wrote it in; nothing here
// reads one, but a failure can show it.
struct DatetimeText {
  std::string text;
};

class Value {
 public:
  Value() : data_(Table{}) {}  // the empty table
  Value(std::string text) : data_(std::move(text)) {}           // NOLINT: implicit on purpose
  Value(const char* text) : data_(std::string(text)) {}          // NOLINT
  Value(std::int64_t integer) : data_(integer) {}                // NOLINT
  Value(int integer) : data_(std::int64_t{integer}) {}           // NOLINT
  Value(double number) : data_(number) {}                        // NOLINT
  Value(bool flag) : data_(flag) {}                              // NOLINT
  Value(DatetimeText datetime) : data_(std::move(datetime)) {}   // NOLINT
  Value(Array array) : data_(std::move(array)) {}                // NOLINT
  Value(Table table) : data_(std::move(table)) {}                // NOLINT

  Kind kind() const { return static_cast<Kind>(data_.index()); }

  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const std::int64_t* as_integer() const { return std::get_if<std::int64_t>(&data_); }
  const double* as_float() const { return std::get_if<double>(&data_); }
  const bool* as_boolean() const { return std::get_if<bool>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Table* as_table() const { return std::get_if<Table>(&data_); }
  Table* as_table() { return std::get_if<Table>(&data_); }

  const Origin& origin() const { return origin_; }
  // Stamps this value and everything inside it with `origin`.
  void set_origin_deep(const Origin& origin);

  // How a failure shows this value: `string "x"`, `integer -1`, `float 2.5`,
  // `boolean true`, `date-time 1979-05-27T07:32:00Z`, `array`, `table`.
  std::string describe() const;

 private:
  // The alternatives are in the order of Kind.
  std::variant<std::string, std::int64_t, double, bool, DatetimeText, Array, Table> data_;
  Origin origin_;
};

inline std::size_t Table::size() const { return entries_.size(); }
inline bool Table::empty() const { return entries_.empty(); }

// Overlays `over` onto `base`: a key in `over` replaces the one in `base`,
// except that two tables under the same key are merged by this same rule,
// at any depth.
void merge_into(Table& base, const Table& over);

}  // namespace platform::config
