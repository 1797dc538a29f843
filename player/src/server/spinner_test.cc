#include "player/src/server/spinner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tovrel::player {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(SpinnerFrame, IsCursorHomeStyleBarBlankMessageReset) {
  EXPECT_EQ(spinner_frame(kSpinnerStyle, 0, "reading entities database"),
            "\x1b[1000D\x1b[1m[    ] reading entities database\x1b[0m");
  EXPECT_EQ(spinner_frame(kSpinnerStyle, 1, "reading site assets"),
            "\x1b[1000D\x1b[1m[=   ] reading site assets\x1b[0m");
  // Fifteen frames, then the cycle starts again with the empty bar.
  EXPECT_EQ(spinner_frame("", 14, "m"), "\x1b[1000D[=   ] m\x1b[0m");
  EXPECT_EQ(spinner_frame("", 15, "m"), spinner_frame("", 0, "m"));
  // Every frame has the same length, so no trace of an earlier one remains.
  for (std::size_t i = 0; i < kSpinnerFrames.size(); ++i) {
    EXPECT_EQ(kSpinnerFrames[i].size(), 6u) << i;
    EXPECT_THAT(std::string(kSpinnerFrames[i]), ::testing::MatchesRegex("\\[[= ]{4}\\]")) << i;
  }
  EXPECT_EQ(std::count(kSpinnerFrames.begin(), kSpinnerFrames.end(), "[    ]"), 2);
  EXPECT_EQ(std::count(kSpinnerFrames.begin(), kSpinnerFrames.end(), "[====]"), 1);
}

// Frames written by a spinner task, with the time each arrived.
struct Recorder {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<Clock::time_point, std::string>> frames;
  bool fail = false;

  SpinnerOutput output() {
    return [this](std::string_view frame) -> platform::Expected<void, platform::IoError> {
      std::lock_guard lock(mutex);
      frames.emplace_back(Clock::now(), std::string(frame));
      arrived.notify_all();
      if (fail) return platform::Unexpected(platform::IoError::from_errno(EPIPE));
      return {};
    };
  }
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, timeout, [&] { return frames.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
};

TEST(Spinny, DrawsAtOnceThenEveryPeriodAndStopsWhenCancelled) {
  auto runtime = std::move(platform::web::Runtime::create(1).value());
  Recorder recorder;
  platform::web::RepeatingTask task = spinny(*runtime, kSpinnerStyle, "reading site assets", recorder.output());
  ASSERT_TRUE(recorder.wait_for(3));
  task.cancel();
  {
    std::lock_guard lock(recorder.mutex);
    ASSERT_GE(recorder.frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(recorder.frames[i].second, spinner_frame(kSpinnerStyle, i, "reading site assets")) << i;
    }
    // The next frames wait for the period (that the first does not is the
    // runtime's repeating task's own rule).
    EXPECT_GE(recorder.frames[1].first - recorder.frames[0].first, kSpinnerPeriod - 5ms);
    EXPECT_GE(recorder.frames[2].first - recorder.frames[1].first, kSpinnerPeriod - 5ms);
  }
  // A frame being drawn while cancelling may still complete; nothing after it.
  const std::size_t after_cancel = recorder.count();
  std::this_thread::sleep_for(3 * kSpinnerPeriod);
  EXPECT_LE(recorder.count(), after_cancel + 1);
}

TEST(Spinny, EndsWhenAFrameCannotBeWritten) {
  auto runtime = std::move(platform::web::Runtime::create(1).value());
  Recorder recorder;
  recorder.fail = true;
  ::testing::internal::CaptureStderr();
  platform::web::RepeatingTask task = spinny(*runtime, kSpinnerStyle, "reading feed data", recorder.output());
  ASSERT_TRUE(recorder.wait_for(1));
  std::this_thread::sleep_for(3 * kSpinnerPeriod);
  const std::string stderr_text = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(recorder.count(), 1u);
  EXPECT_THAT(stderr_text, ::testing::HasSubstr("spinner"));
  task.cancel();
}

}  // namespace
}  // namespace tovrel::player
