/*
 * Formats Unix seconds as HTTP dates through gmtime_r, with a one-entry cache per thread so that
 * answers in the same second reuse the text.
 */
#include "platform/web/http_date.h"

#include <time.h>

#include <cstdio>

namespace platform::web {

std::string format_http_date(std::time_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm utc {};
  gmtime_r(&seconds, &utc);
  char text[40];
  // The % 7 and % 12 keep both indexes inside their tables.
  int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday % 7],
                             utc.tm_mday, kMonths[utc.tm_mon % 12], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                             utc.tm_sec);
  // A negative snprintf result gives an empty string rather than a huge length.
  return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

std::string_view cached_http_date(std::time_t seconds) {
  struct LastSecond {
    bool filled = false;
    std::time_t seconds = 0;
    std::string text;
  };
  // Thread-local, so concurrent workers need no lock; the view returned points into this text.
  thread_local LastSecond last;
  if (!last.filled || seconds != last.seconds) {
    last.text = format_http_date(seconds);
    last.seconds = seconds;
    last.filled = true;
  }
  return last.text;
}

std::string_view http_date_now() { return cached_http_date(std::time(nullptr)); }

}  // namespace platform::web
