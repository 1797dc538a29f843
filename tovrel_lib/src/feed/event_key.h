// Keys of the event feed.
//
// EventKey, 8 bytes, identifies one feed event:
//   byte 0     season, signed 8-bit (two's complement)
//   byte 1     phase, unsigned 8-bit
//   bytes 2-5  time value, unsigned 32-bit big-endian
//   bytes 6-7  not interpreted
// Keys compare byte by byte as unsigned bytes, so ascending key order is
// ascending (season byte, phase, time value, bytes 6-7); negative seasons
// (bytes 128-255) sort after all others.
//
// The time value is read two ways. The time index and the time-based
// selections always take it as Unix seconds (the "key instant"); only the
// creation time of a served event takes it as milliseconds after the phase
// start when the id table knows that phase's start.
//
// TimeKey, 7 bytes, is the key instant as a UTC calendar time:
//   bytes 0-1  year, unsigned 16-bit big-endian
//   byte 2     month 1-12     byte 3  day 1-31      byte 4  hour 0-23
//   byte 5     minute 0-59    byte 6  second 0-59
// so that TimeKeys sort in time order. 1600000000 gives 07 E4 09 0D 0C 1A 28.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tovrel::feed {

inline constexpr std::size_t kEventKeySize = 8;
inline constexpr std::size_t kTimeKeySize = 7;
inline constexpr std::size_t kSeasonOffset = 0;
inline constexpr std::size_t kPhaseOffset = 1;
inline constexpr std::size_t kTimeValueOffset = 2;
// A key needs bytes 2-5 to have a time value at all.
inline constexpr std::size_t kTimedKeyMinSize = kTimeValueOffset + 4;

using EventKey = std::array<std::uint8_t, kEventKeySize>;
using TimeKey = std::array<std::uint8_t, kTimeKeySize>;

// Bytes 2-5 big-endian; the key must have at least kTimedKeyMinSize bytes.
inline std::uint32_t time_value(std::span<const std::uint8_t> key) {
  return (std::uint32_t{key[kTimeValueOffset]} << 24) | (std::uint32_t{key[kTimeValueOffset + 1]} << 16) |
         (std::uint32_t{key[kTimeValueOffset + 2]} << 8) | std::uint32_t{key[kTimeValueOffset + 3]};
}

inline std::int8_t season_of(std::span<const std::uint8_t> key) { return static_cast<std::int8_t>(key[kSeasonOffset]); }
inline std::uint8_t phase_of(std::span<const std::uint8_t> key) { return key[kPhaseOffset]; }

// The TimeKey of a key instant given in Unix seconds.
TimeKey time_key_of(std::uint32_t unix_seconds);

// An EventKey as stored in a tag list. Those lists hold keys of any length
// (eight bytes in a well-formed file); only an 8-byte key can name an event,
// and only a key of at least six bytes has a time value. The first eight
// bytes are kept along with the stored length, capped at nine, which is all
// that tells the cases apart.
struct TaggedKey {
  std::array<std::uint8_t, kEventKeySize> bytes{};
  std::uint8_t size = 0;

  bool is_event_key() const { return size == kEventKeySize; }
  bool has_time_value() const { return size >= kTimedKeyMinSize; }
  std::span<const std::uint8_t> event_key() const { return bytes; }
};

}  // namespace tovrel::feed
