// Reading a URI query string ("a=1&b=x+y") into decoded key/value pairs.
//
// The text is split at every "&" and empty pieces are skipped; each piece is
// split at its first "=" (a piece without "=" has the empty value). In key and
// value "+" reads as a blank and percent-escapes are decoded, with U+FFFD for
// bytes that are not UTF-8. Pairs keep the order in which they stand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

struct QueryPair {
  std::string key;
  std::string value;
};

std::vector<QueryPair> parse_query(std::string_view query);

// The part of a decoded key that names a form field: the text before the
// first "." or "[" (so "type.x" and "type[0]" both name "type").
std::string_view form_field_name(std::string_view key);

}  // namespace platform::web
