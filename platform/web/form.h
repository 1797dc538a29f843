// Typed query forms: turning the query string of a request into the values
// that a route's handler takes.
//
// The reading is lenient:
//  - a pair feeds the field whose name equals its key exactly, case included,
//    where only the key's text before the first "." or "[" counts;
//  - pairs whose key names no field are ignored, and so is `_method`;
//  - a required field takes the value of its first occurrence; when its key
//    never occurs, or that first value does not parse, the form fails and the
//    route steps aside (see Forward in response.h);
//  - an optional field has a value only when its key occurs exactly once and
//    the value parses; missing, malformed and repeated values are absent and
//    never fail the form.
// A strict form (one whose whole record is optional) is absent as soon as the
// query holds a key that names none of its fields: has_key_outside().
//
// A route reads its fields in declaration order, then checks failed():
//
//   QueryForm form(request.query_text());
//   auto type = form.required("type", parse_text);
//   auto count = form.optional("count", parse_integer<std::uint64_t>);
//   if (form.failed()) return Forward::query_mismatch(form.errors());
//
// A parser is any callable from the value text to Expected<T, E>, where E is
// text or has a message(); route code supplies its own for date-times, UUIDs
// and enumerations.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/expected.h"
#include "platform/web/query.h"

namespace platform::web {

// Why an integer did not parse. debug() is the form shown in log lines,
// "IntParseError { kind: InvalidDigit }".
struct IntParseError {
  enum class Kind { Empty, InvalidDigit, PosOverflow, NegOverflow };
  Kind kind;
  std::string message() const;
  std::string debug() const;
};

// Text takes the value unchanged, the empty text included; it never fails.
Expected<std::string, std::string> parse_text(std::string_view value);

// Decimal digits with an optional leading "+" (and "-" for signed types) and
// nothing else, within the range of T.
template <std::integral T>
Expected<T, IntParseError> parse_integer(std::string_view value);

// The boolean words, compared without regard to ASCII case: "true", "yes",
// "on" and the empty value are true; "false", "no", "off" are false.
Expected<bool, std::string> parse_bool(std::string_view value);

class QueryForm {
 public:
  // The query text after "?" (empty when the request has none).
  explicit QueryForm(std::string_view query);

  // How often the field's key occurs, and the value of its first occurrence.
  std::size_t occurrences(std::string_view field) const;
  const std::string* first_value(std::string_view field) const;

  // True when some key other than `_method` names none of `fields`.
  bool has_key_outside(std::initializer_list<std::string_view> fields) const;

  template <typename Parse>
  auto required(std::string_view field, Parse&& parse) -> std::optional<typename decltype(parse(
      std::string_view()))::value_type>;

  template <typename Parse>
  auto optional(std::string_view field, Parse&& parse) -> std::optional<typename decltype(parse(
      std::string_view()))::value_type>;

  bool failed() const { return !errors_.empty(); }
  // One line of text per failed field, for the log.
  const std::vector<std::string>& errors() const { return errors_; }

 private:
  template <typename E>
  static std::string describe(const E& error) {
    if constexpr (std::is_convertible_v<const E&, std::string_view>) {
      return std::string(std::string_view(error));
    } else {
      return error.message();
    }
  }

  struct Entry {
    std::string field;  // the key cut at the first "." or "["
    std::string value;
  };
  std::vector<Entry> entries_;
  std::vector<std::string> errors_;
};

// ---- implementation of the templates ----

template <std::integral T>
Expected<T, IntParseError> parse_integer(std::string_view value) {
  using Kind = IntParseError::Kind;
  if (value.empty()) return Unexpected(IntParseError{Kind::Empty});
  bool negative = false;
  if (value.front() == '+' || (std::is_signed_v<T> && value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
    if (value.empty()) return Unexpected(IntParseError{Kind::InvalidDigit});
  }
  // Accumulate away from zero in the direction of the sign so that the
  // smallest signed value parses too.
  T result = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return Unexpected(IntParseError{Kind::InvalidDigit});
    T digit = static_cast<T>(c - '0');
    if (negative) {
      if (result < (std::numeric_limits<T>::min() + digit) / 10) return Unexpected(IntParseError{Kind::NegOverflow});
      result = static_cast<T>(result * 10 - digit);
    } else {
      if (result > (std::numeric_limits<T>::max() - digit) / 10) return Unexpected(IntParseError{Kind::PosOverflow});
      result = static_cast<T>(result * 10 + digit);
    }
  }
  return result;
}

template <typename Parse>
auto QueryForm::required(std::string_view field, Parse&& parse)
    -> std::optional<typename decltype(parse(std::string_view()))::value_type> {
  const std::string* value = first_value(field);
  if (value == nullptr) {
    errors_.push_back("missing field `" + std::string(field) + "`");
    return std::nullopt;
  }
  auto parsed = parse(std::string_view(*value));
  if (!parsed.has_value()) {
    errors_.push_back("field `" + std::string(field) + "`: " + describe(parsed.error()));
    return std::nullopt;
  }
  return std::move(parsed).value();
}

template <typename Parse>
auto QueryForm::optional(std::string_view field, Parse&& parse)
    -> std::optional<typename decltype(parse(std::string_view()))::value_type> {
  if (occurrences(field) != 1) return std::nullopt;
  auto parsed = parse(std::string_view(*first_value(field)));
  if (!parsed.has_value()) return std::nullopt;
  return std::move(parsed).value();
}

}  // namespace platform::web
