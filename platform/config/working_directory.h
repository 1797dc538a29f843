// Choosing the process's working directory and finding the configuration
// file from it.
//
// The working directory is chosen once, at start-up:
//   1. The first variable whose name is exactly `directory_variable` gives the
//      directory (relative values are taken from the current directory).
//      Every variable met before it, and it too, must be UTF-8 in name and
//      value; the walk fails on the first one that is not.
//   2. Otherwise, the executable's own path and then each of its parents up to
//      the root are tested for an entry named `marker_name` (any kind of
//      entry, symbolic links followed; a test that fails counts as no). The
//      first that passes is the directory. The test on the executable's own
//      path always fails, so the first real candidate is its directory.
//   3. With no executable path or no candidate, the directory stays.
// The configuration file is then looked for from the working directory upward,
// where only a regular file counts: a directory carrying the marker's name
// chooses the working directory but is not a configuration file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/config/environment.h"
#include "platform/core/expected.h"

namespace platform::config {

class WorkingDirectoryError {
 public:
  // A variable met in the walk that is not UTF-8 text; shows its bytes.
  static WorkingDirectoryError not_utf8(const EnvVar& variable);
  // Changing into `directory` failed with the operating system's error `code`.
  static WorkingDirectoryError change_failed(const std::filesystem::path& directory, int code);

  // "environment variable `NAME\xFF=...` is not valid UTF-8 text", or
  // "cannot change the working directory to `<dir>`: <description> (os error
  // <n>, kind <Kind>)".
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The directory to change into, or nullopt to stay where the process is.
Expected<std::optional<std::filesystem::path>, WorkingDirectoryError> choose_working_directory(
    std::span<const EnvVar> env, const std::optional<std::filesystem::path>& executable,
    std::string_view directory_variable, std::string_view marker_name);

// Chooses the working directory as above and changes into it.
Expected<void, WorkingDirectoryError> fix_working_directory(
    std::span<const EnvVar> env, const std::optional<std::filesystem::path>& executable,
    std::string_view directory_variable, std::string_view marker_name);

// The first regular file (symbolic links followed) named `name` in `start` or
// one of its parents up to the root; `start` is made absolute first.
std::optional<std::filesystem::path> find_file_upward(const std::filesystem::path& start, std::string_view name);

}  // namespace platform::config
