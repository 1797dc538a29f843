// Percent-decoding of URI pieces.
//
// A "%" followed by two hexadecimal digits stands for that byte; any other "%"
// is kept as it stands, so malformed escapes never fail a request. Decoded
// bytes that do not form UTF-8 are replaced by U+FFFD, one replacement per
// maximal ill-formed subsequence (the Unicode-recommended practice), so the
// result is always valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace platform::web {

// Decodes the escapes of a path segment; "+" stays "+".
std::string percent_decode_lossy(std::string_view text);

// Decodes a key or value of a query string: "+" reads as a blank, then the
// escapes are decoded (so "%2B" gives a literal "+").
std::string form_decode_lossy(std::string_view text);

}  // namespace platform::web
