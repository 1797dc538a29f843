#include "platform/io/read_ahead_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <vector>

namespace platform {
namespace {

// Hands out its bytes a few at a time (sizes vary, so chunk edges fall
// anywhere), then fails when `fail_at_end` is set, else ends. Counts how many
// bytes were pulled, which shows whether the source was read to its end.
class TricklingSource final : public ByteSource {
 public:
  TricklingSource(std::vector<std::uint8_t> bytes, bool fail_at_end, std::atomic<std::size_t>& pulled)
      : bytes_(std::move(bytes)), fail_at_end_(fail_at_end), pulled_(pulled) {}
  Expected<std::size_t, IoError> read_some(std::span<std::uint8_t> dst) override {
    if (position_ == bytes_.size()) {
      if (fail_at_end_) return Unexpected(IoError::custom(IoError::Kind::Other, "damaged"));
      return std::size_t{0};
    }
    std::size_t n = std::min({dst.size(), bytes_.size() - position_, 1 + calls_++ % 5});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, dst.begin());
    position_ += n;
    pulled_ += n;
    return n;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  bool fail_at_end_;
  std::atomic<std::size_t>& pulled_;
  std::size_t position_ = 0;
  std::size_t calls_ = 0;
};

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes;
}

// Reads everything with reads of `step` bytes; stops at the end or the first failure.
std::vector<std::uint8_t> drain(ByteSource& source, std::size_t step, std::optional<IoError>& failure) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> buffer(step);
  for (;;) {
    auto got = source.read_some(buffer);
    if (!got) {
      failure = got.error();
      return out;
    }
    if (*got == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

TEST(ReadAheadSourceTest, PassesEveryByteInOrderThenTheEndOrTheFailure) {
  struct Case {
    std::size_t size, chunk, max_chunks, step;
    bool fail;
  } cases[] = {
      {0, 4, 1, 3, false},    {0, 4, 1, 3, true},      {1000, 7, 2, 3, false},
      {1000, 7, 2, 64, true}, {4096, 4096, 1, 100, false}, {999, 1, 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " chunk " << c.chunk << " fail " << c.fail);
    std::atomic<std::size_t> pulled{0};
    auto expected = counting_bytes(c.size);
    ReadAheadSource source(std::make_unique<TricklingSource>(expected, c.fail, pulled), c.chunk, c.max_chunks);
    std::optional<IoError> failure;
    EXPECT_EQ(drain(source, c.step, failure), expected);
    EXPECT_EQ(failure.has_value(), c.fail);
    if (c.fail) {
      EXPECT_EQ(failure->message(), "damaged");
      std::uint8_t byte;
      EXPECT_EQ(source.read_some(std::span(&byte, 1)).error().message(), "damaged");  // and again
    }
    auto finished = source.finish();
    EXPECT_EQ(finished.has_value(), !c.fail);
  }
}

// A decoder that stops early still learns of damage past the point where it
// stopped, and the inner source is read to its end either way.
TEST(ReadAheadSourceTest, FinishPullsTheRestAndReportsItsFailure) {
  for (bool fail : {false, true}) {
    std::atomic<std::size_t> pulled{0};
    ReadAheadSource source(std::make_unique<TricklingSource>(counting_bytes(100000), fail, pulled), 64, 2);
    std::uint8_t first[10];
    ASSERT_TRUE(read_exact(source, first).has_value());
    EXPECT_EQ(first[9], 9);
    auto finished = source.finish();
    EXPECT_EQ(finished.has_value(), !fail);
    if (fail) {
      EXPECT_EQ(finished.error().message(), "damaged");
    }
    EXPECT_EQ(pulled.load(), 100000u);
    std::uint8_t more[1];
    EXPECT_EQ(*source.read_some(more), 0u);  // nothing after finish
  }
}

TEST(ReadAheadSourceTest, DestroyingItUnreadEndsCleanly) {
  std::atomic<std::size_t> pulled{0};
  {
    ReadAheadSource source(std::make_unique<TricklingSource>(counting_bytes(50000), true, pulled), 16, 1);
  }
  EXPECT_EQ(pulled.load(), 50000u);
}

}  // namespace
}  // namespace platform
