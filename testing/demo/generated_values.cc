/*
 * Supplies the deterministic primitives behind the demo data: UUID text derived from a name,
 * parsing of hyphenated UUID text into 16 bytes, UTC timestamp text and the splitmix64 step for
 * Random. named_uuid hashes the name twice with FNV-1a under different seeds and scrambles each
 * result with mix, so the same name always yields the same id.
 */
#include "testing/demo/generated_values.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace testing_demo {

namespace {

// This is FNV-1a with the seed xored into the offset basis, so one text gives independent hashes
// for different seeds.
std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t hash = 0xcbf29ce484222325ULL ^ seed;
  for (char c : text) hash = (hash ^ static_cast<std::uint8_t>(c)) * 0x100000001b3ULL;
  return hash;
}

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::tm utc(std::uint64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // gmtime_r is the POSIX reentrant form of gmtime.
  gmtime_r(&t, &parts);
  return parts;
}

}  // namespace

std::string named_uuid(std::string_view name) {
  std::uint64_t high = mix(fnv1a(name, 0));
  std::uint64_t low = mix(fnv1a(name, 0x9e3779b97f4a7c15ULL));
  // Sets the third group's first hex digit to 4 and the fourth group's top two bits to binary 10,
  // so the result reads as a version 4, RFC 4122 variant UUID.
  high = (high & ~0xf000ULL) | 0x4000ULL;                         // version 4
  low = (low & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;    // RFC 4122 variant
  // Holds 36 characters plus the terminator.
  char text[37];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(high >> 32),
                static_cast<unsigned>((high >> 16) & 0xffff), static_cast<unsigned>(high & 0xffff),
                static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xffffffffffffULL));
  return text;
}

std::array<std::uint8_t, 16> uuid_bytes(std::string_view text) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t n = 0;
  int high = -1;
  for (char c : text) {
    // Hyphens are skipped wherever they appear, so 32 bare hex digits also parse. A non-hex
    // character, more than 32 digits, fewer than 32, or a dangling half byte throws.
    if (c == '-') continue;
    int value = hex_value(c);
    if (value < 0 || n == bytes.size()) throw std::invalid_argument("not a UUID: " + std::string(text));
    if (high < 0) {
      high = value;
    } else {
      bytes[n++] = static_cast<std::uint8_t>(high << 4 | value);
      high = -1;
    }
  }
  if (n != bytes.size() || high >= 0) throw std::invalid_argument("not a UUID: " + std::string(text));
  return bytes;
}

std::string rfc3339(std::uint32_t unix_seconds) {
  std::tm parts = utc(unix_seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

std::uint64_t Random::next() {
  // Adds the fixed increment and then scrambles the new state, so equal seeds give equal
  // sequences.
  state_ += 0x9e3779b97f4a7c15ULL;
  return mix(state_);
}

}  // namespace testing_demo
