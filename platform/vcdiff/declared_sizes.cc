/*
 * Walks a VCDIFF delta's header and each window's fixed fields with one Cursor. It reads only the
 * integers that declare lengths, steps over the sections, and checks each declaration against the
 * bytes left and against `capacity`. Anything it cannot follow returns success, so the decoder
 * refuses it instead. Compressed sections are looked into through a second Cursor limited to that
 * section.
 */
#include "platform/vcdiff/declared_sizes.h"

#include <optional>

namespace platform::vcdiff {

namespace {

constexpr std::uint8_t kMagic[4] = {0xD6, 0xC3, 0xC4, 0x00};

// Hdr_Indicator bits.
constexpr std::uint8_t kSecondary = 0x01;
constexpr std::uint8_t kCodeTable = 0x02;
constexpr std::uint8_t kAppHeader = 0x04;
// Win_Indicator bits.
constexpr std::uint8_t kSourceSegment = 0x01;
constexpr std::uint8_t kTargetSegment = 0x02;
constexpr std::uint8_t kAdler32 = 0x04;
constexpr std::uint8_t kKnownBits = 0x07;

// Reads the delta front to back; every read fails (nullopt) at the end of
// the delta or on an integer wider than the decoder accepts.
class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - at_; }
  bool at_end() const { return at_ == bytes_.size(); }
  // The count is not checked here; every caller first compares it with left().
  void skip(std::size_t count) { at_ += count; }

  std::optional<std::uint8_t> byte() {
    if (at_end()) return std::nullopt;
    return bytes_[at_++];
  }

  // Sizes are 32-bit in the decoder, file offsets 64-bit.
  std::optional<std::uint64_t> integer(std::uint64_t max) {
    std::uint64_t value = 0;
    for (;;) {
      auto next = byte();
      if (!next) return std::nullopt;
      // The check comes before the shift. With max UINT32_MAX, a value of 2^25 shifted by 7 would
      // already pass 2^32, and with UINT64_MAX the shift would lose high bits. The check after the
      // shift catches the new low group pushing past max.
      if (value > (max >> 7)) return std::nullopt;
      value = (value << 7) | (*next & 0x7f);
      if (value > max) return std::nullopt;
      if ((*next & 0x80) == 0) return value;
    }
  }
  std::optional<std::uint64_t> size() { return integer(UINT32_MAX); }
  std::optional<std::uint64_t> offset() { return integer(UINT64_MAX); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

std::string failure(const std::string& what) { return "VCDIFF decoding failed: " + what; }

}  // namespace

Expected<void, std::string> check_declared_sizes(std::span<const std::uint8_t> delta, std::uint32_t capacity) {
  Cursor in(delta);
  for (std::uint8_t expected : kMagic) {
    // A nullopt compares unequal to every byte, so a short or wrong magic passes here for the
    // decoder to refuse.
    if (in.byte() != expected) return {};
  }
  auto header = in.byte();
  if (!header || (*header & ~kKnownBits) || (*header & kCodeTable)) return {};
  const bool secondary = *header & kSecondary;
  // The compressor id is only stepped over.
  if (secondary && !in.byte()) return {};
  if (*header & kAppHeader) {
    auto length = in.size();
    if (!length) return {};
    if (*length > in.left()) return Unexpected(failure("the application header runs past the end of the delta"));
    in.skip(*length);
  }

  while (!in.at_end()) {
    auto window = in.byte();
    if (!window || (*window & ~kKnownBits)) return {};
    // The source segment's length and offset are read only to get past them. When the length
    // fails, the offset is not read.
    if ((*window & (kSourceSegment | kTargetSegment)) && !(in.size() && in.offset())) return {};
    auto encoding_length = in.size();
    if (!encoding_length) return {};
    // The encoding length is only bounded. The next window is found after the three sections, not
    // through this length.
    if (*encoding_length > in.left()) return Unexpected(failure("a window runs past the end of the delta"));
    auto target_length = in.size();
    if (!target_length) return {};
    if (*target_length > capacity) return Unexpected(failure("the output does not fit in the space given"));
    auto compressed = in.byte();
    auto data_length = in.size();
    auto instructions_length = in.size();
    auto addresses_length = in.size();
    if (!compressed || !data_length || !instructions_length || !addresses_length) return {};
    if (*window & kAdler32) {
      if (in.left() < 4) return {};
      in.skip(4);
    }
    const std::uint64_t lengths[3] = {*data_length, *instructions_length, *addresses_length};
    // Each length is at most UINT32_MAX, so the sum of three cannot overflow, and after this test
    // every skip below stays inside the delta.
    if (lengths[0] + lengths[1] + lengths[2] > in.left())
      return Unexpected(failure("a window runs past the end of the delta"));

    // Delta_Indicator bit i marks section i (data, instructions, addresses)
    // as compressed; each such section starts with its decompressed size.
    for (int section = 0; section < 3; ++section) {
      const std::uint64_t length = lengths[section];
      if (secondary && (*compressed & (1u << section)) && length > 0) {
        // delta.size() minus left() is the cursor's position, so the inner Cursor sees only this
        // section. A claim cut short by the section's end reads as nullopt and passes.
        Cursor inside(delta.subspan(delta.size() - in.left(), length));
        auto claimed = inside.size();
        // With a 10-byte target the bound is 320, so a claim of 320 goes on to the decoder and a
        // claim of 321 is refused.
        if (claimed && *claimed > kSectionBytesPerTargetByte * *target_length)
          return Unexpected(failure("a compressed section claims " + std::to_string(*claimed) +
                                    " bytes, more than a window of " + std::to_string(*target_length) +
                                    " bytes can use"));
      }
      in.skip(length);
    }
  }
  return {};
}

}  // namespace platform::vcdiff
