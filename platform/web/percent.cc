/*
 * Decodes percent-escapes in path segments and query text into valid UTF-8. Both public functions
 * share one decoder that differs only in whether "+" becomes a blank. Every result, including the
 * no-escape fast path, goes through utf8_lossy, so stray bytes come back as U+FFFD.
 */
#include "platform/web/percent.h"

#include "platform/text/utf8.h"

namespace platform::web {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view text, bool plus_is_blank) {
  // Most path segments and query words hold nothing to decode.
  if (text.find_first_of(plus_is_blank ? std::string_view("%+") : std::string_view("%")) == std::string_view::npos) {
    return platform::text::utf8_lossy(text);
  }
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // An escape needs both digits inside the text. In "%zz%4" the first "%" fails hex_value, and
    // the second, at index 3 of 5, has no second digit, so both stay literal.
    if (c == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(plus_is_blank && c == '+' ? ' ' : c);
  }
  return platform::text::utf8_lossy(bytes);
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) { return decode(text, false); }

std::string form_decode_lossy(std::string_view text) { return decode(text, true); }

}  // namespace platform::web
