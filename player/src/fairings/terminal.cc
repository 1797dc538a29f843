/*
 * Writes one string to standard output and flushes it while holding the stream's lock, using the
 * unlocked stdio calls, so no other thread's text lands in between. errno is read before the lock
 * is released.
 */
#include "player/src/fairings/terminal.h"

#include <cerrno>
#include <cstdio>

namespace tovrel::player {

platform::Expected<void, platform::IoError> write_to_stdout(std::string_view text) {
  flockfile(stdout);
  // Cleared so that a failure that sets no errno is reported as EIO.
  errno = 0;
  const bool written = fwrite_unlocked(text.data(), 1, text.size(), stdout) == text.size();
  const bool flushed = written && fflush_unlocked(stdout) == 0;
  const int error = errno;
  // Clears the stream's error indicators so one failure does not stick to later writes.
  if (!flushed) clearerr_unlocked(stdout);
  funlockfile(stdout);
  if (flushed) return {};
  return platform::Unexpected(platform::IoError::from_errno(error != 0 ? error : EIO));
}

}  // namespace tovrel::player
