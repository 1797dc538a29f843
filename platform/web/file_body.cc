#include "platform/web/file_body.h"

#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>
#include <ctime>

namespace platform::web {
namespace {

sigset_t pipe_signal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

void block_pipe_signal_once() {
  thread_local const bool blocked = [] {
    const sigset_t set = pipe_signal();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
  }();
  (void)blocked;
}

// Takes back the SIGPIPE that a send to a closed connection left pending.
void take_pipe_signal() {
  const sigset_t set = pipe_signal();
  const timespec now{};
  while (sigtimedwait(&set, nullptr, &now) > 0) {
  }
}

FileSend failed(int error) {
  if (error == EPIPE) take_pipe_signal();
  return FileSend::Failed;
}

}  // namespace

FileSend send_file_body(int socket, std::string_view head, FileBody& body) {
  block_pipe_signal_once();
  // The head is held back until the body follows it, so that they share
  // their first segment.
  while (body.head_sent < head.size()) {
    const ssize_t sent = ::send(socket, head.data() + body.head_sent, head.size() - body.head_sent,
                                MSG_MORE | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return FileSend::Wait;
      return failed(errno);
    }
    body.head_sent += static_cast<std::size_t>(sent);
  }
  while (body.body_sent < body.bytes.size()) {
    off_t offset = static_cast<off_t>(body.body_sent);
    const ssize_t sent = ::sendfile(socket, body.file, &offset, body.bytes.size() - body.body_sent);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return FileSend::Wait;
      return failed(errno);
    }
    if (sent == 0) return FileSend::Failed;  // the file ends early
    body.body_sent += static_cast<std::size_t>(sent);
  }
  return FileSend::Done;
}

}  // namespace platform::web
