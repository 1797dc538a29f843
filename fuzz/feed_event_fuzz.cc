// A stored feed record as it lies in the data file: one Zstandard frame made
// with the feed dictionary, decompressed with the reused record decompressor
// and then decoded, as every event read does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "platform/zstd/zstd.h"
#include "testing/fuzz_seeds/fixtures.h"
#include "tovrel_lib/src/feed/feed_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::shared_ptr<const platform::zstd::Dictionary> dictionary =
      platform::zstd::Dictionary::prepare(testing_fuzz::feed_dictionary()).value();
  static platform::zstd::RecordDecompressor decompressor = platform::zstd::RecordDecompressor::create().value();
  static std::vector<std::uint8_t> record;

  if (!decompressor.decompress(std::span<const std::uint8_t>(data, size), dictionary.get(), record)) return 0;
  for (bool has_id : {false, true}) {
    auto decoded = tovrel::feed::decode_feed_record(record, has_id);
    if (!decoded) continue;
    std::string text;
    platform::json::write_json(text, decoded->metadata);
  }
  return 0;
}
