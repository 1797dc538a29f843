/*
 * Lists a directory into tape name -> path in two passes. First it collects every entry path using
 * the error_code forms of std::filesystem, so failures become IoError values rather than
 * exceptions. Then it keeps the names with the ".dict" extension. Because of insert_or_assign,
 * when two names give the same stem after lossy conversion, the entry the directory yields later
 * wins.
 */
#include "player/src/server/dictionaries.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/text/utf8.h"

namespace tovrel::player {

namespace {

constexpr std::string_view kDictionaryExtension = ".dict";

platform::IoError io_error(const std::error_code& error) {
  // An error code of 0 becomes EIO, so the IoError always holds a nonzero code.
  return platform::IoError::from_errno(error.value() != 0 ? error.value() : EIO);
}

}  // namespace

platform::Expected<entity_store::DictionaryPaths, platform::IoError> list_dictionaries(
    const std::string& directory) {
  namespace fs = std::filesystem;
  // All entries are read first, in the order the directory yields them; any
  // failure while listing ends the start-up.
  std::error_code error;
  fs::directory_iterator entries(fs::path(directory), error);
  if (error) return platform::Unexpected(io_error(error));
  std::vector<fs::path> paths;
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return platform::Unexpected(io_error(error));
    paths.push_back(entries->path());
  }
  // A failed increment can both set error and make entries equal end, ending the loop, so error is
  // checked again here.
  if (error) return platform::Unexpected(io_error(error));

  entity_store::DictionaryPaths dictionaries;
  for (const fs::path& path : paths) {
    const fs::path name = path.filename();
    // extension() includes the dot and compares by case. "games.DICT" is skipped, and ".dict" has
    // an empty extension.
    if (name.extension().native() != kDictionaryExtension) continue;
    dictionaries.insert_or_assign(platform::text::utf8_lossy(name.stem().native()), path.native());
  }
  return dictionaries;
}

}  // namespace tovrel::player
