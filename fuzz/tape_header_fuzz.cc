// Tape header files: the decompressed header map, read the way the entity
// store reads it when it loads a tape. The rows in force at a moment, which
// are searched where the rows are in time order, must be the rows that a
// plain scan from the first row stops at, whatever the order of the times.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/io/byte_source.h"
#include "tovrel_lib/src/entity_store/tape_header.h"

namespace {

// The rows from the first one up to, not including, the first later than `at`.
std::size_t scanned_rows(const tovrel::entity_store::EntityData& entity, std::uint32_t at) {
  std::size_t count = 0;
  while (count < entity.patches.size() && entity.patches[count].time <= at) ++count;
  return count;
}

void check_rows_in_force(const tovrel::entity_store::EntityData& entity) {
  // Moments around the first rows' times, and the ends of time.
  constexpr std::size_t kRowsChecked = 16;
  auto check = [&](std::uint32_t at) {
    if (entity.rows_in_force(at) == scanned_rows(entity, at)) return;
    std::fprintf(stderr, "rows in force at %u: %zu, a scan finds %zu\n", at, entity.rows_in_force(at),
                 scanned_rows(entity, at));
    std::abort();
  };
  check(0);
  check(UINT32_MAX);
  for (std::size_t i = 0; i < entity.patches.size() && i < kRowsChecked; ++i) {
    std::uint32_t time = entity.patches[i].time;
    check(time);
    if (time > 0) check(time - 1);
    if (time < UINT32_MAX) check(time + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto header = tovrel::entity_store::read_tape_header(source);
  if (!header) {
    (void)header.error().message();
    return 0;
  }
  for (const auto& [id, entity] : *header) check_rows_in_force(entity);
  return 0;
}
