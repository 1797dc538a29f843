/*
 * Splits a query at "&" and each piece at its first "=", form-decoding both key and value. Also
 * cuts a decoded key down to the name of its form field.
 */
#include "platform/web/query.h"

#include "platform/web/percent.h"

namespace platform::web {

std::vector<QueryPair> parse_query(std::string_view query) {
  std::vector<QueryPair> pairs;
  std::size_t start = 0;
  // "<=" lets the piece after the last "&" be read. An empty query gives one empty piece, which is
  // skipped, so the result holds no pairs.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t equals = piece.find('=');
      if (equals == std::string_view::npos) {
        pairs.push_back({form_decode_lossy(piece), std::string()});
      } else {
        pairs.push_back({form_decode_lossy(piece.substr(0, equals)), form_decode_lossy(piece.substr(equals + 1))});
      }
    }
    start = end + 1;
  }
  return pairs;
}

std::string_view form_field_name(std::string_view key) {
  std::size_t cut = key.find_first_of(".[");
  return cut == std::string_view::npos ? key : key.substr(0, cut);
}

}  // namespace platform::web
