// UUIDs: 16 bytes in order, written as lower-case hyphenated text
// (8-4-4-4-12 hexadecimal digits, 36 characters).
//
// parse_uuid() reads the three text forms that clients send:
//   hyphenated   "67e55044-10b1-426f-9247-bb680e5fe0c8"           36 characters
//   simple       "67e5504410b1426f9247bb680e5fe0c8"               32 characters
//   URN          "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8"  45 characters
// Hexadecimal digits may be of either case; nothing else (no braces, no
// blanks, hyphens only at their places) is accepted.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/expected.h"

namespace platform {

struct Uuid {
  static constexpr std::size_t kSize = 16;
  // Length of the hyphenated text form.
  static constexpr std::size_t kTextSize = 36;

  std::array<std::uint8_t, kSize> bytes{};

  // The nil UUID, 00000000-0000-0000-0000-000000000000.
  static constexpr Uuid nil() { return Uuid{}; }
  static Uuid from_bytes(std::span<const std::uint8_t, kSize> raw) {
    Uuid uuid;
    std::memcpy(uuid.bytes.data(), raw.data(), kSize);
    return uuid;
  }

  // Appends the 36-character lower-case hyphenated form.
  void append_text(std::string& out) const;
  std::string to_string() const;

  friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

// Reads one of the three forms above; the error text says what is wrong.
Expected<Uuid, std::string> parse_uuid(std::string_view text);

struct UuidHash {
  std::size_t operator()(const Uuid& uuid) const {
    // UUIDs are close to random already; fold the two halves.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes.data(), 8);
    std::memcpy(&low, uuid.bytes.data() + 8, 8);
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9e3779b97f4a7c15ULL));
  }
};

}  // namespace platform
