// Text from outside the program (query values, header values, causes that
// quote them) made safe to write into a log line.
//
// A log is read on terminals and by tools that split it into lines, so a
// client must not be able to end a line, start a forged one, move the cursor
// or clear the screen with what it sends. escape_for_log() writes every
// control character as an escape: "\n", "\r" and "\t" by name, every other
// C0 control and DEL as "\xNN", the C1 controls (U+0080 to U+009F, which some
// terminals obey like ESC sequences) as "\u00NN", and each byte that is not
// part of well-formed UTF-8 as "\xNN" (a lone 0x9B is CSI to an 8-bit
// terminal). Everything else, other UTF-8 text included, is kept as it is.
//
// The result is also cut, so that one request cannot fill the log: when the
// escaped text would pass `limit` bytes it ends after the last whole
// character or escape that fits, followed by "...(N more bytes)", N counting
// the bytes of `text` left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::web {

// The longest line the framework's log writes (its own lines stay far
// below; only text quoted from a client or a failure could reach it).
inline constexpr std::size_t kLogLineLimit = 4096;

std::string escape_for_log(std::string_view text, std::size_t limit);

}  // namespace platform::web
