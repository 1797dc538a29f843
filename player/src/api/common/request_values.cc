/*
 * Turns raw request text into values: RFC 3339 text through the platform reader, whose reason is
 * kept after the value's name; date-times cut down to the store's 32-bit seconds; and comma lists
 * split piece by piece.
 */
#include "player/src/api/common/request_values.h"

namespace tovrel::player {

platform::Expected<platform::time::UtcDateTime, std::string> read_date_time(std::string_view what,
                                                                           std::string_view text) {
  auto parsed = platform::time::parse_rfc3339(text);
  if (!parsed) return platform::Unexpected(std::string(what) + " is not an RFC 3339 date-time: " + parsed.error());
  return *parsed;
}

std::uint32_t entity_store_moment(const platform::time::UtcDateTime& moment) {
  // Conversion to an unsigned type is modular.
  return static_cast<std::uint32_t>(moment.seconds);
}

std::vector<std::string> split_at_commas(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    std::size_t comma = text.find(',');
    // When no comma is left, comma is npos and substr takes the rest, so "a," ends with an empty
    // piece.
    pieces.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace tovrel::player
