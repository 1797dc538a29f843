/*
 * Each factory function builds its kind's text, and description() appends whichever context parts
 * are set, inside parentheses.
 */
#include "platform/config/config_error.h"

#include <string_view>

namespace platform::config {

ConfigError ConfigError::io(std::string os_error) {
  return ConfigError(Kind::Io, "cannot read file: " + os_error);
}

ConfigError ConfigError::syntax(std::string parser_text, std::size_t line, std::size_t column) {
  return ConfigError(Kind::Syntax, "TOML syntax error at line " + std::to_string(line) + ", column " +
                                       std::to_string(column) + ": " + parser_text);
}

ConfigError ConfigError::missing_field(std::string field) {
  return ConfigError(Kind::MissingField, "missing field `" + field + "`");
}

ConfigError ConfigError::invalid_type(std::string found, std::string expected) {
  return ConfigError(Kind::InvalidType, "invalid type: found " + found + ", expected " + expected);
}

ConfigError ConfigError::invalid_value(std::string found, std::string expected) {
  return ConfigError(Kind::InvalidValue, "invalid value: found " + found + ", expected " + expected);
}

ConfigError ConfigError::invalid_length(std::size_t found, std::string expected) {
  return ConfigError(Kind::InvalidLength,
                     "invalid length: found " + std::to_string(found) + ", expected " + expected);
}

std::string ConfigError::description() const {
  std::string context;
  // An empty part is skipped, and a separator goes only between parts, never before the first.
  auto add = [&](std::string_view separator, const std::string& part) {
    if (part.empty()) return;
    if (!context.empty()) context += separator;
    context += part;
  };
  if (!key_path_.empty()) add(", ", "key `" + key_path_ + "`");
  if (!profile_.empty()) add(", ", "profile `" + profile_ + "`");
  if (!file_.empty()) add(", ", "file `" + file_ + "`");
  // The note follows the other parts after "; " rather than ", ". When the note is the only
  // context, it opens the parentheses with no separator.
  add("; ", note_);
  // With no context at all, the particulars stand alone rather than ending in empty parentheses.
  if (context.empty()) return particulars_;
  return particulars_ + " (" + context + ")";
}

}  // namespace platform::config
