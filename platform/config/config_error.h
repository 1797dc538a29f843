// A failure to read configuration, described for the person who wrote it.
//
// description() is one line: the kind with its particulars, then whatever
// context is known between parentheses:
//   <kind and particulars> (key `<path>`, profile `<p>`, file `<f>`; <note>)
// for example
//   invalid type: found string "yes", expected a boolean (key `app.cors`,
//   profile `default`, file `/srv/app/App.toml`)
// Kinds and their particulars:
//   Io             cannot read file: <operating-system error>
//   Syntax         TOML syntax error at line L, column C: <parser's text>
//   MissingField   missing field `<name>`
//   InvalidType    invalid type: found <value>, expected <expectation>
//   InvalidValue   invalid value: found <value>, expected <expectation>
//   InvalidLength  invalid length: found <n>, expected <expectation>
#pragma once

#include <string>

namespace platform::config {

class ConfigError {
 public:
  enum class Kind { Io, Syntax, MissingField, InvalidType, InvalidValue, InvalidLength };

  static ConfigError io(std::string os_error);
  static ConfigError syntax(std::string parser_text, std::size_t line, std::size_t column);
  static ConfigError missing_field(std::string field);
  static ConfigError invalid_type(std::string found, std::string expected);
  static ConfigError invalid_value(std::string found, std::string expected);
  static ConfigError invalid_length(std::size_t found, std::string expected);

  // Context, filled in as far as it is known.
  ConfigError& at_key(std::string key_path) { key_path_ = std::move(key_path); return *this; }
  ConfigError& in_profile(std::string profile) { profile_ = std::move(profile); return *this; }
  ConfigError& in_file(std::string file) { file_ = std::move(file); return *this; }
  ConfigError& with_note(std::string note) { note_ = std::move(note); return *this; }

  Kind kind() const { return kind_; }
  const std::string& key_path() const { return key_path_; }
  const std::string& profile() const { return profile_; }
  const std::string& file() const { return file_; }

  std::string description() const;

 private:
  ConfigError(Kind kind, std::string particulars) : kind_(kind), particulars_(std::move(particulars)) {}

  Kind kind_;
  std::string particulars_;  // the kind's text with its particulars, as listed above
  std::string key_path_;
  std::string profile_;
  std::string file_;
  std::string note_;
};

}  // namespace platform::config
