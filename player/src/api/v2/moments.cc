#include "player/src/api/v2/moments.h"

#include "platform/time/datetime.h"

namespace tovrel::player::api {

platform::Expected<std::uint32_t, std::string> moment_from_text(std::string_view text) {
  auto time = platform::time::parse_rfc3339(text);
  if (!time) return platform::Unexpected(std::move(time).error());
  // The seconds count is the floor of the instant; the conversion to an
  // unsigned 32-bit value is taken modulo 2^32.
  return static_cast<std::uint32_t>(time->seconds);
}

std::vector<std::string> split_ids(std::string_view ids) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = ids.find(',', start);
    if (comma == std::string_view::npos) {
      out.emplace_back(ids.substr(start));
      return out;
    }
    out.emplace_back(ids.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace tovrel::player::api
