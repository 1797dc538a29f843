#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace platform::random {
namespace {

// The block function's published test vector: key bytes 00..1f, nonce
// 00:00:00:09:00:00:00:4a:00:00:00:00, block counter 1.
TEST(ChaCha20Stream, BlockMatchesPublishedVector) {
  std::array<std::uint32_t, 8> key = {0x03020100u, 0x07060504u, 0x0b0a0908u, 0x0f0e0d0cu,
                                      0x13121110u, 0x17161514u, 0x1b1a1918u, 0x1f1e1d1cu};
  std::array<std::uint32_t, 3> nonce = {0x09000000u, 0x4a000000u, 0x00000000u};
  std::array<std::uint32_t, 16> expected = {0xe4e7f110u, 0x15593bd1u, 0x1fdd0f50u, 0xc47120a3u,
                                            0xc7f4d1c7u, 0x0368c033u, 0x9aaa2204u, 0x4e6cd4c3u,
                                            0x466482d2u, 0x09aa9f07u, 0x05d7c214u, 0xa2028bd9u,
                                            0xd19c12b5u, 0xb94e16deu, 0xe883d0cbu, 0x4e3c50a2u};
  EXPECT_EQ(ChaCha20Stream::block(key, 1, nonce), expected);

  // The stream hands out the same words in order, block after block.
  ChaCha20Stream stream(key, nonce, 1);
  for (std::uint32_t word : expected) EXPECT_EQ(stream.next(), word);
  auto second = ChaCha20Stream::block(key, 2, nonce);
  EXPECT_EQ(stream.next(), second[0]);
}

TEST(ChaCha20Stream, CounterWrapMovesToAFreshNonce) {
  std::array<std::uint32_t, 8> key{};
  std::array<std::uint32_t, 3> nonce{};
  ChaCha20Stream stream(key, nonce, 0xffffffffu);
  for (int i = 0; i < 16; ++i) stream.next();
  EXPECT_EQ(stream.next(), ChaCha20Stream::block(key, 0, {1, 0, 0})[0]);
}

TEST(OsEntropy, FillsBuffersOfAnySize) {
  std::vector<unsigned char> a(1 << 16), b(1 << 16);
  ASSERT_TRUE(fill_from_os(a.data(), a.size()));
  ASSERT_TRUE(fill_from_os(b.data(), b.size()));
  EXPECT_NE(a, b);
  EXPECT_TRUE(fill_from_os(nullptr, 0));
}

// Threads have their own generators, each seeded on its own: their values do
// not coincide, and within one thread the values do not repeat.
TEST(ThreadGenerator, ThreadsDrawIndependentValues) {
  constexpr int kThreads = 4, kValues = 256;
  std::vector<std::vector<std::uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&drawn, t] {
      for (int i = 0; i < kValues; ++i) drawn[t].push_back(thread_u32());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint32_t> all;
  for (const auto& values : drawn) all.insert(values.begin(), values.end());
  // 1024 draws from 2^32 values: a collision has odds of about 1 in 8000.
  EXPECT_GE(all.size(), static_cast<std::size_t>(kThreads * kValues - 1));
}

}  // namespace
}  // namespace platform::random
