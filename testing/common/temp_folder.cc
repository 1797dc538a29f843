/*
 * Makes a uniquely named scratch folder with mkdtemp and records its link-resolved path. Every
 * path helper builds on that recorded path, and the destructor deletes the whole tree.
 */
#include "testing/common/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "testing/common/compress.h"

namespace testing_tools {

TempFolder::TempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp fills in the X's and makes the folder in one step, so two runs
  // never share one.
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(pattern, error);
  // If resolving links fails, the folder still exists, so the unresolved pattern is kept instead
  // of throwing.
  path_ = error ? pattern : canonical.string();
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Joins with a plain slash and does not normalize: file("a/b") is path() + "/a/b".
std::string TempFolder::file(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempFolder::make_folder(std::string_view relative) const {
  std::string path = file(relative);
  // The overload without error_code throws std::filesystem::filesystem_error when the folders
  // cannot be made.
  std::filesystem::create_directories(path);
  return path;
}

std::string TempFolder::write_file(std::string_view relative, std::string_view text) const {
  std::string path = file(relative);
  // The parents are made first so that the stream in testing_tools::write_file can open the file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  testing_tools::write_file(path, std::string(text));
  return path;
}

}  // namespace testing_tools
