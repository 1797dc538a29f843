#include "tovrel_lib/src/site/delta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vcdiff/vcdiff.h"

namespace tovrel::site {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes encode(const Bytes& target, const Bytes& source) {
  auto delta = platform::vcdiff::encode(target, source);
  EXPECT_TRUE(delta.has_value()) << delta.error();
  return delta.has_value() ? *delta : Bytes{};
}

Bytes current(const DeltaChain& chain) { return Bytes(chain.current().begin(), chain.current().end()); }

TEST(DeltaChain, OutputCapacityIsTwiceBothLengthsModulo2To32) {
  EXPECT_EQ(delta_output_capacity(3, 4), 14u);
  EXPECT_EQ(delta_output_capacity(0, 0), 0u);
  EXPECT_EQ(delta_output_capacity(1ULL << 31, 0), 0u);
  EXPECT_EQ(delta_output_capacity((1ULL << 31) + 5, 0), 10u);
  EXPECT_EQ(delta_output_capacity(0xffffffffULL, 1), 0u);
}

TEST(DeltaChain, AppliesDeltasInTurnReusingItsBuffers) {
  std::vector<Bytes> versions = {bytes_of("alpha beta gamma"), bytes_of("alpha beta gamma delta"),
                                 bytes_of("beta"), bytes_of(""), bytes_of("epsilon zeta eta theta")};
  DeltaChain chain(bytes_of("alpha"));
  Bytes previous = bytes_of("alpha");
  for (const Bytes& version : versions) {
    auto applied = chain.apply(encode(version, previous));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    EXPECT_EQ(current(chain), version);
    previous = version;
  }
}

TEST(DeltaChain, RefusesAResultLargerThanTheCapacity) {
  // A run of one byte encodes in a few bytes, so the result is far larger
  // than twice the delta: valid VCDIFF, refused all the same.
  Bytes run(4000, 'z');
  Bytes delta = encode(run, {});
  ASSERT_LT(2 * delta.size(), run.size());
  DeltaChain empty({});
  EXPECT_FALSE(empty.apply(delta).has_value());
  EXPECT_TRUE(current(empty).empty());  // unchanged by the failure

  // A source large enough lifts the bound, even one the delta does not use.
  DeltaChain large(Bytes(run.size() / 2, 'q'));
  auto applied = large.apply(delta);
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(current(large), run);
}

TEST(DeltaChain, CorruptOrMismatchedDeltasFailWithoutHarm) {
  Bytes source = bytes_of("The quick brown fox jumps over the lazy dog, again and again and again.");
  Bytes target = bytes_of("The quick brown fox leaps over the lazy dog, again and again.");
  Bytes delta = encode(target, source);

  DeltaChain chain(source);
  EXPECT_FALSE(chain.apply({}).has_value());
  EXPECT_FALSE(chain.apply(bytes_of("not a delta at all")).has_value());
  EXPECT_FALSE(chain.apply(Bytes(delta.begin(), delta.begin() + delta.size() / 2)).has_value());
  EXPECT_EQ(current(chain), source);

  // A delta cut inside its four magic bytes is not the delta of an empty file.
  DeltaChain from_nothing({});
  Bytes empty_file_delta = encode({}, {});
  for (std::size_t cut = 1; cut < 4; ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(from_nothing.apply(Bytes(empty_file_delta.begin(), empty_file_delta.begin() + cut)).has_value());
  }

  // A delta made against a source reads that source's bytes; a source too
  // short for its copies must not let it read past the end.
  DeltaChain short_source(bytes_of("The"));
  EXPECT_FALSE(short_source.apply(delta).has_value());

  // Every single-byte corruption either fails or produces some bytes; none
  // may read or write out of bounds (run under the sanitizers).
  for (std::size_t i = 0; i < delta.size(); ++i) {
    for (std::uint8_t flip : {0x01, 0x80, 0xff}) {
      Bytes corrupt = delta;
      corrupt[i] ^= flip;
      DeltaChain victim(source);
      (void)victim.apply(corrupt);
    }
  }
  ASSERT_TRUE(chain.apply(delta).has_value());
  EXPECT_EQ(current(chain), target);
}

}  // namespace
}  // namespace tovrel::site
