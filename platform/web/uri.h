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

// Whether `text` is a URI's host with an optional port ("host", "host:80",
// "[::1]:80"), the authority without user information; the empty text is an
// empty host.
bool is_host_and_port(std::string_view text);

}  // namespace platform::web
