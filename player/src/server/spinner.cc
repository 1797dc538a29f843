/*
 * Builds spinner frames and runs the spinner as a repeating runtime task that writes one frame per
 * step. The lambda copies the style and message views, the output and a shared frame counter, so
 * the viewed bytes must outlive the task.
 */
#include "player/src/server/spinner.h"

#include <memory>

#include "platform/web/log.h"
#include "player/src/fairings/terminal.h"

namespace tovrel::player {

namespace {
constexpr std::string_view kCursorToLineStart = "\x1b[1000D";
constexpr std::string_view kResetAttributes = "\x1b[0m";
}  // namespace

std::string spinner_frame(std::string_view style, std::size_t index, std::string_view message) {
  std::string frame;
  // Reserves exactly one frame's bytes: the 7 covers the six-character bar and the blank before
  // the message.
  frame.reserve(kCursorToLineStart.size() + style.size() + 7 + message.size() + kResetAttributes.size());
  frame.append(kCursorToLineStart).append(style).append(kSpinnerFrames[index % kSpinnerFrames.size()]);
  frame.append(" ").append(message).append(kResetAttributes);
  return frame;
}

platform::web::RepeatingTask spinny(platform::web::Runtime& runtime, std::string_view style, std::string_view message,
                                    SpinnerOutput output) {
  if (!output) output = write_to_stdout;
  // The steps of one task run one after another, never concurrently, so the
  // frame counter needs no lock.
  auto next_frame = std::make_shared<std::size_t>(0);
  return runtime.spawn_repeating(kSpinnerPeriod, [=]() -> bool {
    auto written = output(spinner_frame(style, (*next_frame)++, message));
    if (!written) {
      platform::web::print_failure("the loading spinner failed to write to standard output: " +
                                   written.error().debug());
      // Returning false ends the repeating task, so no later frame is attempted after a failed
      // write.
      return false;
    }
    return true;
  });
}

}  // namespace tovrel::player
