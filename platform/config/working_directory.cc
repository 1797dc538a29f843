/*
 * Picks the directory the process should run in and changes into it, and finds a named regular
 * file by walking up from a start directory. choose_working_directory scans the environment in
 * order for the named variable, checking each variable's UTF-8 on the way. Failing that, it walks
 * upward from the executable's path with first_upward until an entry named by the marker exists.
 * fix_working_directory calls it and then chdir, and find_file_upward reuses the upward walk with
 * the stricter regular-file test.
 */
#include "platform/config/working_directory.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io/io_error.h"
#include "platform/text/utf8.h"

namespace platform::config {

namespace {

// A short name for the kind of an operating-system error, for operators.
const char* errno_kind(int code) {
  // Unlisted codes fall to Uncategorized; EACCES and EPERM share one kind.
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOTDIR: return "NotADirectory";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EIO: return "Io";
    default: return "Uncategorized";
  }
}

// stat follows symbolic links, so a dangling link counts as absent; any stat failure, not only a
// missing entry, reads as no.
bool entry_exists(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

bool regular_file_exists(const std::filesystem::path& path) {
  struct stat info;
  // Like entry_exists, but a directory or any other non-regular entry fails.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Calls `test` on `path` and then on each parent up to the root; returns the
// first path for which it holds.
template <typename Test>
std::optional<std::filesystem::path> first_upward(std::filesystem::path path, Test test) {
  while (true) {
    if (test(path)) return path;
    std::filesystem::path parent = path.parent_path();
    // The walk ends at the root, whose parent is itself, or, for a relative path, when the parent
    // becomes empty. For example, /a/b tests /a/b, /a and / and then stops; x/y tests x/y and x
    // and then stops.
    if (parent == path || parent.empty()) return std::nullopt;
    path = std::move(parent);
  }
}

}  // namespace

WorkingDirectoryError WorkingDirectoryError::not_utf8(const EnvVar& variable) {
  WorkingDirectoryError error;
  // Both the name and the value go through escaped_bytes, so bytes that are not UTF-8 appear in
  // readable form.
  error.message_ = "environment variable `" + escaped_bytes(variable.name) + "=" + escaped_bytes(variable.value) +
                   "` is not valid UTF-8 text";
  return error;
}

WorkingDirectoryError WorkingDirectoryError::change_failed(const std::filesystem::path& directory, int code) {
  WorkingDirectoryError error;
  IoError os = IoError::from_errno(code);
  error.message_ = "cannot change the working directory to `" + directory.string() + "`: " + os.message() +
                   ", kind " + errno_kind(code);
  return error;
}

Expected<std::optional<std::filesystem::path>, WorkingDirectoryError> choose_working_directory(
    std::span<const EnvVar> env, const std::optional<std::filesystem::path>& executable,
    std::string_view directory_variable, std::string_view marker_name) {
  // Variables are checked in order and the loop stops at the first match, so invalid ones after it
  // never fail the call.
  for (const EnvVar& variable : env) {
    if (!text::is_valid_utf8(variable.name) || !text::is_valid_utf8(variable.value))
      return Unexpected(WorkingDirectoryError::not_utf8(variable));
    // The value is returned as written, even when empty or relative; nothing checks that it
    // exists.
    if (variable.name == directory_variable) return std::optional<std::filesystem::path>(variable.value);
  }
  if (!executable) return std::optional<std::filesystem::path>();
  return first_upward(*executable, [&](const std::filesystem::path& candidate) {
    // Appending the marker name to each candidate makes the walk return the candidate directory,
    // not the marker's own path.
    return entry_exists(candidate / marker_name);
  });
}

Expected<void, WorkingDirectoryError> fix_working_directory(
    std::span<const EnvVar> env, const std::optional<std::filesystem::path>& executable,
    std::string_view directory_variable, std::string_view marker_name) {
  std::optional<std::filesystem::path> directory =
      TRY(choose_working_directory(env, executable, directory_variable, marker_name));
  // No choice means the process stays where it is, and that counts as success.
  if (!directory) return {};
  if (::chdir(directory->c_str()) != 0)
    return Unexpected(WorkingDirectoryError::change_failed(*directory, errno));
  return {};
}

std::optional<std::filesystem::path> find_file_upward(const std::filesystem::path& start, std::string_view name) {
  std::error_code error;
  // The path is made absolute so the upward walk reaches the root instead of stopping at the first
  // relative component; if that fails, nothing is found.
  std::filesystem::path absolute = std::filesystem::absolute(start, error);
  if (error) return std::nullopt;
  std::optional<std::filesystem::path> directory = first_upward(
      absolute, [&](const std::filesystem::path& candidate) { return regular_file_exists(candidate / name); });
  if (!directory) return std::nullopt;
  // The walk returns the directory, so the file's own path is built here.
  return *directory / name;
}

}  // namespace platform::config
