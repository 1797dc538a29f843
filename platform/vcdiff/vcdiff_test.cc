#include "platform/vcdiff/vcdiff.h"

#include <array>
#include <atomic>
#include <random>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace platform::vcdiff {
namespace {

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
  return out;
}

std::vector<std::uint8_t> must_encode(const std::vector<std::uint8_t>& target, const std::vector<std::uint8_t>& source,
                                      SecondaryCompressor secondary = SecondaryCompressor::None) {
  auto delta = encode(target, source, secondary);
  EXPECT_TRUE(delta.has_value()) << delta.error();
  return delta.has_value() ? *delta : std::vector<std::uint8_t>{};
}

TEST(Vcdiff, RoundTripsTargetsAgainstTheirSources) {
  const std::vector<std::uint8_t> page = bytes("<html><body>" + std::string(3000, 'x') + "</body></html>");
  std::vector<std::uint8_t> edited = page;
  edited.insert(edited.begin() + 100, {'n', 'e', 'w'});
  const std::vector<std::uint8_t> noise = random_bytes(200000, 7);
  std::vector<std::uint8_t> noise_edited = noise;
  noise_edited[150000] ^= 0xff;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> source, target;
  };
  const Case cases[] = {
      {"no source", {}, page},
      {"small edit", page, edited},
      {"identical", page, page},
      {"empty target", page, {}},
      {"larger than one window", noise, noise_edited},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto delta = must_encode(c.target, c.source);
    auto decoded = decode(delta, c.source, 1 << 20);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, c.target);
  }
}

TEST(Vcdiff, OutputMustFitTheCapacity) {
  const auto source = bytes("the quick brown fox");
  const auto target = bytes(std::string(5000, 'a'));  // compresses far below its size
  auto delta = must_encode(target, source);
  ASSERT_LT(2 * (delta.size() + source.size()), target.size());

  auto exact = decode(delta, source, static_cast<std::uint32_t>(target.size()));
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(*exact, target);

  auto short_by_one = decode(delta, source, static_cast<std::uint32_t>(target.size() - 1));
  ASSERT_FALSE(short_by_one.has_value());
  EXPECT_THAT(short_by_one.error(), testing::HasSubstr("does not fit"));

  auto zero = decode(delta, source, 0);
  EXPECT_FALSE(zero.has_value());
}

TEST(Vcdiff, EmptyTargetFitsZeroCapacity) {
  const auto source = bytes("basis");
  auto delta = must_encode({}, source);
  auto decoded = decode(delta, source, 0);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_TRUE(decoded->empty());
}

TEST(Vcdiff, RefusesDeltasThatCannotProduceATarget) {
  const auto source = random_bytes(4096, 1);
  auto target = source;
  target[10] ^= 1;
  const auto delta = must_encode(target, source);
  const std::uint32_t capacity = 1 << 20;

  EXPECT_FALSE(decode({}, source, capacity).has_value());
  EXPECT_FALSE(decode(bytes("not a delta at all"), source, capacity).has_value());
  // The delta copies from the source, so it cannot be applied without one
  // or with one that is too short.
  EXPECT_FALSE(decode(delta, {}, capacity).has_value());
  EXPECT_FALSE(decode(delta, std::span(source).first(100), capacity).has_value());
  // A delta cut inside a window, or even inside its four magic bytes, is not
  // an empty file. (A cut between windows cannot be told from a shorter
  // valid delta: the format records no total length.)
  for (std::size_t cut : {std::size_t{1}, std::size_t{3}, std::size_t{4}, delta.size() / 2, delta.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode(std::span(delta).first(cut), source, capacity).has_value());
  }
}

TEST(Vcdiff, DamagedDeltasFailWithoutHarm) {
  // Flipping bytes of a valid delta must never crash or read out of bounds;
  // the result may succeed with other bytes, but whatever comes back fits.
  // With each secondary compressor, whose decoders read the damage first.
  const auto source = random_bytes(3000, 2);
  auto target = source;
  target.insert(target.begin() + 500, 40, 'z');
  std::string text = "<p>the schedule for the coming season</p>";
  target.insert(target.begin() + 1500, text.begin(), text.end());
  for (SecondaryCompressor secondary :
       {SecondaryCompressor::None, SecondaryCompressor::Djw, SecondaryCompressor::Fgk, SecondaryCompressor::Lzma}) {
    SCOPED_TRACE(static_cast<int>(secondary));
    const auto delta = must_encode(target, source, secondary);
    std::mt19937 generator(3);
    for (int round = 0; round < 300; ++round) {
      auto damaged = delta;
      damaged[generator() % damaged.size()] ^= static_cast<std::uint8_t>(1 + generator() % 255);
      auto decoded = decode(damaged, source, 8192);
      if (decoded.has_value()) {
        EXPECT_LE(decoded->size(), 8192u);
      }
    }
  }
}

// VCDIFF base-128 integer, most significant group first.
void put_integer(std::vector<std::uint8_t>& out, std::uint64_t value) {
  std::uint8_t groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  while (count > 1) out.push_back(groups[--count] | 0x80);
  out.push_back(groups[0]);
}

// A delta written field by field: the header (magic, then `header`), then
// one window without a source segment whose data section is `data`,
// declared as `data_length` bytes, with no instructions or addresses.
std::vector<std::uint8_t> handmade_delta(const std::vector<std::uint8_t>& header, std::uint64_t target_length,
                                         std::uint8_t compressed_sections, std::uint64_t data_length,
                                         const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> encoding;
  put_integer(encoding, target_length);
  encoding.push_back(compressed_sections);
  put_integer(encoding, data_length);
  put_integer(encoding, 0);
  put_integer(encoding, 0);
  std::vector<std::uint8_t> delta = {0xd6, 0xc3, 0xc4, 0x00};
  delta.insert(delta.end(), header.begin(), header.end());
  delta.push_back(0x00);  // window indicator: no source segment
  put_integer(delta, encoding.size() + data_length);
  delta.insert(delta.end(), encoding.begin(), encoding.end());
  delta.insert(delta.end(), data.begin(), data.end());
  return delta;
}

// A compressed section of a few bytes that claims `size` bytes once decompressed.
std::vector<std::uint8_t> compressed_section(std::uint64_t size) {
  std::vector<std::uint8_t> section;
  put_integer(section, size);
  section.insert(section.end(), {0x5d, 0x00, 0x00, 0x80});
  return section;
}

TEST(Vcdiff, RefusesDeclaredSizesTheOutputCannotUse) {
  // The decoder would allocate each of these sizes before finding the delta
  // wrong; an LZMA section could even fill what it claims.
  const std::vector<std::uint8_t> lzma = {0x01, 0x02};  // secondary compression, LZMA
  const std::vector<std::uint8_t> djw = {0x01, 0x01};
  const auto huge = compressed_section(std::uint64_t{1} << 31);
  std::vector<std::uint8_t> app_header = {0x04};
  put_integer(app_header, 1 << 30);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> delta;
    std::uint32_t capacity;
    const char* refusal;
  };
  const Case cases[] = {
      {"LZMA section claims 2 GiB", handmade_delta(lzma, 10, 0x01, huge.size(), huge), 1000,
       "a compressed section claims 2147483648 bytes, more than a window of 10 bytes can use"},
      {"DJW section claims 2 GiB", handmade_delta(djw, 10, 0x01, huge.size(), huge), 1000, "claims 2147483648"},
      {"section one byte over the bound", handmade_delta(lzma, 10, 0x01, 6, compressed_section(321)), 1000,
       "claims 321"},
      {"application header past the end", handmade_delta(app_header, 10, 0, 0, {}), 1000,
       "the application header runs past the end of the delta"},
      {"sections past the end", handmade_delta({0x00}, 10, 0, 1 << 30, {1, 2, 3}), 1000,
       "a window runs past the end of the delta"},
      {"target window over the capacity", handmade_delta({0x00}, 1001, 0, 0, {}), 1000,
       "the output does not fit in the space given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode(c.delta, {}, c.capacity);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_THAT(decoded.error(), testing::HasSubstr(c.refusal));
  }

  // A claim within the bound (32 bytes per target byte) reaches the decoder,
  // which refuses the bytes that follow for what they are.
  auto within = decode(handmade_delta(lzma, 10, 0x01, 6, compressed_section(320)), {}, 1000);
  ASSERT_FALSE(within.has_value());
  EXPECT_THAT(within.error(), testing::Not(testing::HasSubstr("claims")));
}

TEST(VcdiffThreads, DecodeAtOnceFromTheProcessStart) {
  // The first decoding in a process builds the library's shared code table,
  // so this test must be the process's first use of the library: its delta is
  // written out as bytes rather than encoded here (encoding builds the table
  // too). Run under ThreadSanitizer, an unguarded build of the table is a
  // reported race. The delta turns "threads read this" into "threads decode
  // this at once".
  static constexpr std::array<std::uint8_t, 37> kDelta = {
      0xd6, 0xc3, 0xc4, 0x00, 0x00, 0x01, 0x08, 0x00, 0x1c, 0x1b, 0x00, 0x13, 0x03,
      0x01, 0x64, 0x65, 0x63, 0x6f, 0x64, 0x65, 0x20, 0x74, 0x68, 0x69, 0x73, 0x20,
      0x61, 0x74, 0x20, 0x6f, 0x6e, 0x63, 0x65, 0x18, 0x01, 0x13, 0x00};
  const auto source = bytes("threads read this");
  const auto expected = bytes("threads decode this at once");

  constexpr int kThreads = 8;
  std::atomic<int> waiting{kThreads};
  std::atomic<int> correct{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      auto decoded = decode(kDelta, source, 256);
      if (decoded.has_value() && *decoded == expected) correct.fetch_add(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(correct.load(), kThreads);
}

}  // namespace
}  // namespace platform::vcdiff
