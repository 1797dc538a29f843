// RFC 3339 date-times from query values and archive files. A time that reads
// must write back as text that reads as the same time (within the years
// written without a sign).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/time/datetime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::time;
  static const std::int64_t first_second = days_from_civil(0, 1, 1) * 86400;
  static const std::int64_t end_second = days_from_civil(10000, 1, 1) * 86400;

  auto time = parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!time) return 0;
  if (time->nanos > 999'999'999) {
    std::fprintf(stderr, "fraction out of range: %u\n", time->nanos);
    std::abort();
  }
  std::string text = format_rfc3339(*time);
  if (time->seconds < first_second || time->seconds >= end_second) return 0;
  auto again = parse_rfc3339(text);
  if (!again || *again != *time) {
    std::fprintf(stderr, "%s does not read back\n", text.c_str());
    std::abort();
  }
  return 0;
}
