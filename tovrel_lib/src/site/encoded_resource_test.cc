/*
 * Tests the EncodedResource header decoder: each input is built with the msgpack-c packer into
 * bytes, decoded from a MemorySource through decode_encoded_resource, and compared either with the
 * expected structs or with the exact error message. The small writer helpers each emit one value
 * at the packer's current position, so a test writes the outer array or map header itself and its
 * count must match the values that follow. That lets a case drop, repeat, reorder or corrupt
 * fields at will.
 */
#include "tovrel_lib/src/site/encoded_resource.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include "platform/io/byte_source.h"

namespace tovrel::site {
namespace {

using Packer = ::msgpack::packer<::msgpack::sbuffer>;

// Runs the writer against a fresh buffer and copies out the bytes it produced.
std::vector<std::uint8_t> pack(const std::function<void(Packer&)>& write) {
  ::msgpack::sbuffer buffer;
  Packer packer(buffer);
  write(packer);
  return {buffer.data(), buffer.data() + buffer.size()};
}

void text(Packer& p, const std::string& value) {
  p.pack_str(static_cast<std::uint32_t>(value.size()));
  p.pack_str_body(value.data(), static_cast<std::uint32_t>(value.size()));
}

void bin(Packer& p, const std::string& value) {
  p.pack_bin(static_cast<std::uint32_t>(value.size()));
  p.pack_bin_body(value.data(), static_cast<std::uint32_t>(value.size()));
}

// Emits one three-element path tuple; the default timestamp is the one expected_small holds as
// 1599169238 seconds.
void path_entry(Packer& p, const std::string& timestamp = "2020-09-03T21:40:38Z", std::uint16_t version = 0) {
  p.pack_array(3);
  text(p, timestamp);
  text(p, "/index.html");
  p.pack_uint16(version);
}

void one_path(Packer& p) {
  p.pack_array(1);
  path_entry(p);
}

// The basis goes element by element as uint8 integers, the array form the decoder requires rather
// than bin.
void basis_ab(Packer& p) {
  p.pack_array(2);
  p.pack_uint8('a');
  p.pack_uint8('b');
}

void one_delta(Packer& p) {
  p.pack_array(1);
  p.pack_array(3);
  p.pack_uint8(0);
  p.pack_uint8(9);
  text(p, "h0");
}

platform::Expected<EncodedResource, platform::msgpack::DecodeError> decode(const std::vector<std::uint8_t>& bytes) {
  platform::MemorySource source(bytes);
  return decode_encoded_resource(source);
}

// What one_path, basis_ab and one_delta decode to: 2020-09-03T21:40:38Z is 18508 days after the
// epoch plus 78038 seconds, 1599169238, with no fraction.
EncodedResource expected_small() {
  return {{{platform::time::UtcDateTime{1599169238, 0}, "/index.html", 0}}, {'a', 'b'}, {{0, 9, "h0"}}};
}

TEST(EncodedResource, ReadsTheArrayForm) {
  auto bytes = pack([](Packer& p) {
    p.pack_array(3);
    p.pack_array(2);
    // Two hours east of UTC, with a fraction: held as UTC, fraction kept.
    path_entry(p, "2020-09-03T23:40:38.25+02:00", 65535);
    p.pack_array(3);
    text(p, "2020-09-04T00:00:00Z");
    bin(p, "/main.css");  // a text may also be a bin holding UTF-8
    p.pack_fix_int8(1);   // any integer encoding whose value fits
    p.pack_array(3);
    p.pack_uint8(0);
    // A signed 16-bit encoding of 255 still fits a byte, as does a 64-bit one of 128 below.
    p.pack_fix_int16(255);
    p.pack_uint64(128);
    p.pack_array(1);
    p.pack_array(3);
    p.pack_uint64(0xffffffffffffffffULL);
    p.pack_uint32(7);
    text(p, "hash");
  });
  auto resource = decode(bytes);
  ASSERT_TRUE(resource.has_value()) << resource.error().message();
  ASSERT_EQ(resource->paths.size(), 2u);
  // 23:40:38.25 at +02:00 is 21:40:38.25 UTC, the same second as the default timestamp; the .25
  // shows up as 250000000 in the timestamp's second member.
  EXPECT_EQ(resource->paths[0], (PathEntry{{1599169238, 250000000}, "/index.html", 65535}));
  // 2020-09-04T00:00:00Z is one day, 86400 seconds, after 2020-09-03T00:00:00Z (1599091200):
  // 1599177600.
  EXPECT_EQ(resource->paths[1], (PathEntry{{1599177600, 0}, "/main.css", 1}));
  EXPECT_EQ(resource->basis, (std::vector<std::uint8_t>{0, 255, 128}));
  EXPECT_EQ(resource->deltas, (std::vector<DeltaEntry>{{0xffffffffffffffffULL, 7, "hash"}}));
}

TEST(EncodedResource, ReadsTheMapFormWithNamesOrNumbersAndSkipsOtherKeys) {
  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
      {"names", pack([](Packer& p) {
         p.pack_map(3);
         text(p, "deltas");
         one_delta(p);
         text(p, "paths");
         one_path(p);
         text(p, "basis");
         basis_ab(p);
       })},
      {"numbers and a bin name", pack([](Packer& p) {
         p.pack_map(3);
         // Key 2 names deltas and 0 below names paths; a bin key holding "basis" is read as that
         // name.
         p.pack_uint64(2);
         one_delta(p);
         bin(p, "basis");
         basis_ab(p);
         p.pack_uint8(0);
         one_path(p);
       })},
      {"unknown text and number keys", pack([](Packer& p) {
         // Five entries: the three fields plus "comment" and key 3, which name no field and are
         // skipped with their values.
         p.pack_map(5);
         text(p, "comment");
         p.pack_map(1);  // skipped whole, nested content included
         text(p, "x");
         p.pack_array(2);
         p.pack_nil();
         p.pack_double(1.5);
         text(p, "paths");
         one_path(p);
         p.pack_uint8(3);
         text(p, "ignored");
         text(p, "basis");
         basis_ab(p);
         text(p, "deltas");
         one_delta(p);
       })},
  };
  for (const auto& [what, bytes] : cases) {
    auto resource = decode(bytes);
    ASSERT_TRUE(resource.has_value()) << what << ": " << resource.error().message();
    EXPECT_EQ(*resource, expected_small()) << what;
  }
}

TEST(EncodedResource, RefusesMalformedHeadersWithTheDecodersTexts) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty file", {}, "IO error while reading marker: failed to fill whole buffer"},
      {"truncated", pack([](Packer& p) {
         p.pack_array(3);
         p.pack_array(1);
         p.pack_array(3);
         // The header promises 20 bytes of text and no body follows, so reading the data fails.
         p.pack_str(20);
       }),
       "IO error while reading data: failed to fill whole buffer"},
      {"not a record", pack([](Packer& p) { p.pack_nil(); }),
       "invalid type: unit value, expected struct EncodedResource"},
      {"short array", pack([](Packer& p) {
         // Only two elements: the count is checked before the third field is read, so the error
         // names the length, not a missing field.
         p.pack_array(2);
         one_path(p);
         basis_ab(p);
       }),
       "invalid length 2, expected struct EncodedResource with 3 elements"},
      {"long array", pack([](Packer& p) {
         // The three fields decode fully; the extra count is refused afterwards, so the nil is
         // never read.
         p.pack_array(4);
         one_path(p);
         basis_ab(p);
         one_delta(p);
         p.pack_nil();
       }),
       "array had incorrect length, expected 3"},
      {"map without deltas", pack([](Packer& p) {
         p.pack_map(2);
         text(p, "paths");
         one_path(p);
         text(p, "basis");
         basis_ab(p);
       }),
       "missing field `deltas`"},
      {"map with paths twice", pack([](Packer& p) {
         p.pack_map(3);
         text(p, "paths");
         one_path(p);
         // Key 0 is another name for paths, so this is a duplicate though its key is spelled
         // differently; it is reported before the absent deltas could be.
         p.pack_uint8(0);
         one_path(p);
         text(p, "basis");
         basis_ab(p);
       }),
       "duplicate field `paths`"},
      {"signed key", pack([](Packer& p) {
         p.pack_map(1);
         // pack_fix_int8 always writes the signed int8 format, so a key whose value is 0 is still
         // refused, unlike field values, where any integer encoding that fits is accepted.
         p.pack_fix_int8(0);
         one_path(p);
       }),
       "invalid type: integer `0`, expected field identifier"},
      {"nil key", pack([](Packer& p) {
         p.pack_map(1);
         p.pack_nil();
         one_path(p);
       }),
       "invalid type: unit value, expected field identifier"},
      {"basis as bin", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         // The same two bytes as basis_ab, but as bin, which the basis does not accept.
         bin(p, "ab");
         one_delta(p);
       }),
       "invalid type: byte array, expected a sequence"},
      {"basis byte too large", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         p.pack_array(1);
         p.pack_uint16(256);
         one_delta(p);
       }),
       "invalid value: integer `256`, expected u8"},
      {"basis byte negative", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         p.pack_array(1);
         p.pack_int8(-1);
         one_delta(p);
       }),
       "invalid value: integer `-1`, expected u8"},
      {"paths as map", pack([](Packer& p) {
         p.pack_array(3);
         p.pack_map(0);
         basis_ab(p);
         one_delta(p);
       }),
       "invalid type: map, expected a sequence"},
      {"short path entry", pack([](Packer& p) {
         p.pack_array(3);
         p.pack_array(1);
         // Two elements: timestamp and path are read, and the missing version index fails the
         // count check before basis is reached.
         p.pack_array(2);
         text(p, "2020-09-03T21:40:38Z");
         text(p, "/index.html");
         basis_ab(p);
         one_delta(p);
       }),
       "invalid length 2, expected a tuple of size 3"},
      {"version too large", pack([](Packer& p) {
         p.pack_array(3);
         p.pack_array(1);
         p.pack_array(3);
         text(p, "2020-09-03T21:40:38Z");
         text(p, "/index.html");
         p.pack_uint32(65536);
         basis_ab(p);
         one_delta(p);
       }),
       "invalid value: integer `65536`, expected u16"},
      {"timestamp without offset", pack([](Packer& p) {
         p.pack_array(3);
         p.pack_array(1);
         // RFC 3339 requires a Z or a numeric offset; without one the time cannot be placed in
         // UTC.
         path_entry(p, "2020-09-03T21:40:38");
         basis_ab(p);
         one_delta(p);
       }),
       "input is not enough for unique date and time"},
      {"delta entry as map", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         basis_ab(p);
         p.pack_array(1);
         p.pack_map(0);
       }),
       "invalid type: map, expected a tuple of size 3"},
      {"delta offset as float", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         basis_ab(p);
         p.pack_array(1);
         p.pack_array(3);
         p.pack_double(1.5);
         p.pack_uint8(1);
         text(p, "h");
       }),
       "invalid type: floating point `1.5`, expected u64"},
      {"hash not a text", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         basis_ab(p);
         p.pack_array(1);
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_uint8(1);
         p.pack_true();
       }),
       "invalid type: boolean `true`, expected a string"},
      {"hash not UTF-8", pack([](Packer& p) {
         p.pack_array(3);
         one_path(p);
         basis_ab(p);
         p.pack_array(1);
         p.pack_array(3);
         p.pack_uint8(0);
         p.pack_uint8(1);
         p.pack_str(1);
         // A lone 0xff byte can never occur in UTF-8.
         p.pack_str_body("\xff", 1);
       }),
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
  };
  for (const Case& c : cases) {
    auto resource = decode(c.bytes);
    // ASSERT_FALSE ends the test at the first case that decodes, so a case that wrongly succeeds
    // hides those after it.
    ASSERT_FALSE(resource.has_value()) << c.what;
    EXPECT_EQ(resource.error().message(), c.message) << c.what;
  }
}

TEST(EncodedResource, StopsAtTheDepthLimit) {
  // An unknown key's value nested deeper than the decoder allows.
  auto bytes = pack([](Packer& p) {
    p.pack_map(1);
    text(p, "deep");
    // Skipping an unknown key's value still counts its nesting, so 1100 arrays exceed the limit
    // even though no field is read from them.
    for (int i = 0; i < 1100; ++i) p.pack_array(1);
    p.pack_nil();
  });
  auto resource = decode(bytes);
  ASSERT_FALSE(resource.has_value());
  EXPECT_EQ(resource.error().message(), "depth limit exceeded");
}

}  // namespace
}  // namespace tovrel::site
