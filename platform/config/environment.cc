/*
 * Reads the process's variables as raw bytes. It picks a profile name from the first variable
 * whose name, decoded lossily and trimmed of Unicode white space, matches without regard to ASCII
 * case. It also writes arbitrary bytes readably for messages.
 */
#include "platform/config/environment.h"

#include <cstdint>
#include <cstdio>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

extern char** environ;

namespace platform::config {

std::vector<EnvVar> read_environment() {
  std::vector<EnvVar> variables;
  if (environ == nullptr) return variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    // The separator is searched from the second byte, so a name may start with "=".
    std::size_t equals = text.size() > 1 ? text.find('=', 1) : std::string_view::npos;
    // An entry of one byte, or with no later "=", is skipped; "=A=b" gives the name "=A" and the
    // value "b".
    if (equals == std::string_view::npos) continue;
    variables.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
  }
  return variables;
}

namespace {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `value` (valid UTF-8) without leading and trailing white space.
std::string_view trim_white_space(std::string_view value) {
  // A character that does not decode as valid is never white space, so trimming stops at it.
  auto starts_with_white_space = [](std::string_view characters) {
    text::Utf8Char first = text::next_utf8_char(characters);
    return first.kind == text::Utf8Char::Kind::Valid && is_unicode_white_space(first.code_point);
  };
  while (!value.empty() && starts_with_white_space(value)) value.remove_prefix(text::next_utf8_char(value).length);
  // Trailing: step back over continuation bytes to the start of the last character.
  while (!value.empty()) {
    std::size_t start = value.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(value[start]) & 0xC0) == 0x80) --start;
    std::string_view last = value.substr(start);
    if (!starts_with_white_space(last)) break;
    value.remove_suffix(last.size());
  }
  return value;
}

}  // namespace

std::string escaped_bytes(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // A backslash is escaped as well, written \x5C, so an escape in the output cannot be confused
    // with a backslash that was in the input.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
    }
  }
  return out;
}

std::string select_profile_name(std::span<const EnvVar> env, std::string_view variable,
                                std::string_view fallback) {
  for (const EnvVar& entry : env) {
    // Ill-formed bytes in a name become U+FFFD and survive trimming, so such a name does not
    // match. The value is decoded the same way but is neither trimmed nor case-folded.
    std::string name = text::utf8_lossy(entry.name);
    if (text::equals_ignoring_ascii_case(trim_white_space(name), variable)) return text::utf8_lossy(entry.value);
  }
  return std::string(fallback);
}

}  // namespace platform::config
