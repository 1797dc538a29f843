// The loading spinner: while the start-up reads the archive with blocking
// calls on the main thread, a task of the runtime redraws one line of
// standard output every 80 ms with a bracketed bar and the phase's name.
//
// One frame, written in one piece and flushed:
//   ESC "[1000D"   cursor back to the start of the line
//   style          ESC "[1m" (bold) at start-up
//   bar            6 characters, one of kSpinnerFrames in turn, for ever
//   " " message    e.g. "reading entities database"
//   ESC "[0m"      reset all attributes
// Every frame has the same length, so each overwrites the previous one. The
// task never writes a line break: the start-up writes it after cancelling
// the task, and does not wait for the task to stop (a frame being drawn at
// that moment may land just after the newline).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"
#include "platform/web/runtime.h"

namespace tovrel::player {

inline constexpr std::string_view kSpinnerStyle = "\x1b[1m";
inline constexpr std::chrono::milliseconds kSpinnerPeriod{80};

// The bar fills from the left, empties to the right, refills from the right
// and empties to the left: 15 frames, the empty bar twice, the full bar once.
inline constexpr std::array<std::string_view, 15> kSpinnerFrames = {
    "[    ]", "[=   ]", "[==  ]", "[=== ]", "[ ===]", "[  ==]", "[   =]", "[    ]",
    "[   =]", "[  ==]", "[ ===]", "[====]", "[=== ]", "[==  ]", "[=   ]",
};

// The bytes of frame `index` (taken modulo the number of frames).
std::string spinner_frame(std::string_view style, std::size_t index, std::string_view message);

// Where frames are written; standard output unless a test says otherwise.
using SpinnerOutput = std::function<platform::Expected<void, platform::IoError>(std::string_view)>;

// Starts the spinner on a worker of `runtime`: the first frame at once, then
// one every kSpinnerPeriod until the returned task is cancelled. When a frame
// cannot be written the task prints the failure on standard error and ends.
// `style` and `message` must outlive the task.
platform::web::RepeatingTask spinny(platform::web::Runtime& runtime, std::string_view style, std::string_view message,
                                    SpinnerOutput output = {});

}  // namespace tovrel::player
