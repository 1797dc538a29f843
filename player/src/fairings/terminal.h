// Writing the program's own terminal output (the loading spinner, the
// newline that ends a loading phase, the request-timing lines) to standard
// output.
//
// Each piece is written and flushed under the standard-output stream's lock,
// so it never interleaves with another writer's text (the web framework's log
// writes through the same stream).
#pragma once

#include <string_view>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"

namespace tovrel::player {

// Writes `text` in one piece and flushes it. A failure (for example standard
// output being a closed pipe) is the operating system's error.
platform::Expected<void, platform::IoError> write_to_stdout(std::string_view text);

}  // namespace tovrel::player
