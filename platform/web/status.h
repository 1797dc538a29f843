// HTTP status codes and their reason phrases.
#pragma once

#include <string_view>

namespace platform::web {

namespace status {
inline constexpr int kOk = 200;
inline constexpr int kNoContent = 204;
inline constexpr int kSeeOther = 303;
inline constexpr int kBadRequest = 400;
inline constexpr int kNotFound = 404;
inline constexpr int kPayloadTooLarge = 413;
inline constexpr int kImATeapot = 418;
inline constexpr int kHeaderFieldsTooLarge = 431;
inline constexpr int kInternalServerError = 500;
inline constexpr int kServiceUnavailable = 503;
}  // namespace status

// The registered reason phrase ("Not Found" for 404); "Unknown" for codes
// without one.
std::string_view reason_phrase(int code);

// Answers that must not carry a body or a Content-Length: 1xx, 204 and 304.
bool status_forbids_body(int code);

}  // namespace platform::web
