// UserAgent: the request guard that reads the client's User-Agent header.
//
// Its value is the first User-Agent field of the request (the header name
// matched without regard to case), or absent when the request has none.
// Building it never fails, so it never makes a route step aside.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/web/request.h"

namespace tovrel::player {

// The exact User-Agent value by which the replay client announces itself.
// The games route gives that client its own list (every game with a known
// start time, carrying its date). Compared byte for byte with the whole
// header value: case and length count.
inline constexpr std::string_view kReplayClientUserAgent = "Tovrel-Replay-Client/1";

struct UserAgent {
  std::optional<std::string> value;

  static UserAgent from_request(const platform::web::Request& request);

  bool is_replay_client() const { return value.has_value() && *value == kReplayClientUserAgent; }
};

}  // namespace tovrel::player
