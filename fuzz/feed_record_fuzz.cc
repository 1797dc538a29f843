// One stored feed event after decompression, read both with and without the
// leading event id, its metadata then written as JSON the way it is served.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/json/json.h"
#include "tovrel_lib/src/feed/feed_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  for (bool has_id : {false, true}) {
    auto record = tovrel::feed::decode_feed_record(bytes, has_id);
    if (!record) {
      (void)record.error().message();
      continue;
    }
    std::string text;
    platform::json::write_json_string(text, record->description);
    platform::json::write_json(text, record->metadata);
  }
  return 0;
}
