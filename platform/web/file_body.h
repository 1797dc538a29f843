// Sending an answer whose body a file holds (SharedBody::file): the head from
// memory, then the body straight from the file with sendfile(2), so that the
// kernel takes the file's pages as they are instead of copying the body out
// of the process for every answer.
//
// The socket must be non-blocking: each call sends what the socket takes now
// and says whether the answer is out, the socket has no room for more yet,
// or the file cannot be sent so (any failure, the connection's included).
// After a failure the caller writes the rest from memory (`bytes`) the usual
// way, which meets a failure of the connection again and reports it.
//
// A connection the client has closed makes sendfile fail with EPIPE and
// raise SIGPIPE, whose default action ends the process; the calling thread
// therefore blocks that signal for good (it is a socket thread, whose other
// writes never raise it) and takes back any it raised.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::web {

struct FileBody {
  int file = -1;
  std::string_view bytes;  // the same bytes in memory
  std::size_t head_sent = 0;
  std::size_t body_sent = 0;
};

enum class FileSend { Done, Wait, Failed };

// Sends the rest of `head`, then the rest of the body, from where `body`
// says they stand, and moves that on.
FileSend send_file_body(int socket, std::string_view head, FileBody& body);

}  // namespace platform::web
