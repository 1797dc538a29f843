// The program's entry: takes no arguments. Builds the runtime (one worker per
// processor; the configuration file does not size it), runs the start-up
// routine on the main thread until the server stops, and exits with 0 after
// a normal stop or 101 after any start-up failure, whose message goes to
// standard error.
//
// After a stop the work still running (cancelled by then) gets a moment to
// end; work that does not end within it is dropped with the process, which
// exits at once: the archive is only read, so nothing can be lost.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform/web/log.h"
#include "platform/web/runtime.h"
#include "player/src/server/startup.h"

namespace {

constexpr int kStartupFailureStatus = 101;
constexpr std::chrono::milliseconds kLastWorkWait{500};

int fatal(const std::string& message) {
  platform::web::print_failure("start-up failed: " + message);
  return kStartupFailureStatus;
}

}  // namespace

int main() {
  // Writing to a closed pipe (standard output, or a client that went away)
  // must come back as an error to report, not end the process silently.
  std::signal(SIGPIPE, SIG_IGN);

  auto runtime = platform::web::Runtime::create(platform::web::Runtime::default_worker_count());
  if (!runtime) return fatal(runtime.error());
  try {
    auto served = tovrel::player::run_server(**runtime);
    if (!served) return fatal(served.error().message);
  } catch (const std::exception& error) {
    // A capacity far beyond the memory at hand, say: refused like any other
    // start-up failure.
    return fatal(error.what());
  }
  if (!(*runtime)->stop_within(kLastWorkWait)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
