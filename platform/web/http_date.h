// The HTTP date of the Date header: "Sun, 06 Nov 1994 08:49:37 GMT", in UTC,
// to the second (29 characters for the years 1000 to 9999).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace platform::web {

inline constexpr std::size_t kHttpDateLength = 29;

// The HTTP date of a moment in seconds since 1970-01-01T00:00:00Z.
std::string format_http_date(std::time_t seconds);

// The HTTP date of `seconds` through the calling thread's cache of the last
// second it formatted. Every answer carries the current date, so the text is
// formatted once a second rather than once an answer. The view stays valid
// until the calling thread's next call.
std::string_view cached_http_date(std::time_t seconds);

// cached_http_date() of the current second.
std::string_view http_date_now();

}  // namespace platform::web
