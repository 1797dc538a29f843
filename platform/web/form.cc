/*
 * Implements the parts of query forms that are not templates: the text of integer parse errors,
 * the text and boolean parsers, and the QueryForm lookups. The constructor splits the query once
 * into entries keyed by the form field name, and every lookup then scans that list in query order,
 * so the first match is always the first occurrence.
 */
#include "platform/web/form.h"

#include "platform/text/ascii.h"

namespace platform::web {

namespace {
// Pairs under this key are never stored, so no lookup, count or has_key_outside() check ever sees
// them.
constexpr std::string_view kMethodOverrideKey = "_method";
}  // namespace

std::string IntParseError::message() const {
  switch (kind) {
    case Kind::Empty: return "cannot parse integer from empty string";
    case Kind::InvalidDigit: return "invalid digit found in string";
    case Kind::PosOverflow: return "number too large to fit in target type";
    case Kind::NegOverflow: return "number too small to fit in target type";
  }
  return "invalid integer";
}

std::string IntParseError::debug() const {
  // Starts at InvalidDigit so that a kind outside the enumeration still yields a name.
  const char* name = "InvalidDigit";
  switch (kind) {
    case Kind::Empty: name = "Empty"; break;
    case Kind::InvalidDigit: name = "InvalidDigit"; break;
    case Kind::PosOverflow: name = "PosOverflow"; break;
    case Kind::NegOverflow: name = "NegOverflow"; break;
  }
  return std::string("IntParseError { kind: ") + name + " }";
}

Expected<std::string, std::string> parse_text(std::string_view value) { return std::string(value); }

Expected<bool, std::string> parse_bool(std::string_view value) {
  // The empty word is among the true words, so an empty value reads as true; the match ignores
  // case, so "YES" is true too.
  for (std::string_view word : {"true", "yes", "on", ""}) {
    if (text::equals_ignoring_ascii_case(value, word)) return true;
  }
  for (std::string_view word : {"false", "no", "off"}) {
    if (text::equals_ignoring_ascii_case(value, word)) return false;
  }
  return Unexpected(std::string("expected a boolean word (true, yes, on, false, no, off)"));
}

QueryForm::QueryForm(std::string_view query) {
  for (QueryPair& pair : parse_query(query)) {
    std::string_view field = form_field_name(pair.key);
    if (field == kMethodOverrideKey) continue;
    entries_.push_back({std::string(field), std::move(pair.value)});
  }
}

std::size_t QueryForm::occurrences(std::string_view field) const {
  std::size_t count = 0;
  for (const Entry& e : entries_) count += e.field == field ? 1 : 0;
  return count;
}

const std::string* QueryForm::first_value(std::string_view field) const {
  for (const Entry& e : entries_) {
    if (e.field == field) return &e.value;
  }
  return nullptr;
}

// With an empty `fields` any stored entry counts as outside; with no entries the answer is false.
bool QueryForm::has_key_outside(std::initializer_list<std::string_view> fields) const {
  for (const Entry& e : entries_) {
    bool known = false;
    for (std::string_view f : fields) known = known || e.field == f;
    if (!known) return true;
  }
  return false;
}

}  // namespace platform::web
