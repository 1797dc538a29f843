// Lower-casing text by the Unicode lower-case mapping.
//
// Every character is mapped on its own by its Unicode lower-case mapping,
// with the two rules that depend on more than the character itself: capital
// I with dot above (U+0130) becomes "i" followed by the combining dot above
// (U+0307), and capital sigma becomes the final form (U+03C2) at the end of a
// word (after a cased letter and not before one), else the ordinary small
// sigma. No locale-specific rule applies (no Turkish dotless i).
//
// The per-character mapping and the test for cased letters are ICU's, whose
// Unicode character data is compiled into the library: no locale, locale
// files or environment variable is consulted, so every machine with the same
// ICU (72, Unicode 15.0, on Debian 12) gives the same result. Bytes that are
// not UTF-8 are copied unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

std::string to_lower(std::string_view text);

}  // namespace platform::text
