/*
 * Turns a key instant in Unix seconds into the seven-byte TimeKey by splitting whole days from the
 * second of the day and converting the days through the civil calendar.
 */
#include "tovrel_lib/src/feed/event_key.h"

#include "platform/time/datetime.h"

namespace tovrel::feed {

TimeKey time_key_of(std::uint32_t unix_seconds) {
  constexpr std::uint32_t kSecondsPerDay = 86400;
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  platform::time::civil_from_days(unix_seconds / kSecondsPerDay, year, month, day);
  // 1600000000 gives day 18518 and second 44800, that is 12:26:40.
  std::uint32_t second_of_day = unix_seconds % kSecondsPerDay;
  return TimeKey{static_cast<std::uint8_t>(year >> 8),      static_cast<std::uint8_t>(year),
                 static_cast<std::uint8_t>(month),          static_cast<std::uint8_t>(day),
                 static_cast<std::uint8_t>(second_of_day / 3600), static_cast<std::uint8_t>(second_of_day / 60 % 60),
                 static_cast<std::uint8_t>(second_of_day % 60)};
}

}  // namespace tovrel::feed
