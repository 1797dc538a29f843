// Checking text against the URI-reference grammar of RFC 3986: an absolute
// URI ("scheme:..."), or a relative reference ("//host/path", "/path",
// "path", "?query", "#fragment", or the empty text).
//
// Only ASCII characters of the grammar are allowed: a blank, a non-ASCII
// byte or a "%" without two hexadecimal digits makes the text no URI.
#pragma once

#include <string_view>

namespace platform::web {

bool is_uri_reference(std::string_view text);

}  // namespace platform::web
