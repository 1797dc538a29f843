/*
 * Creates a uniquely named directory under the system temporary directory on construction, and
 * deletes it recursively on destruction.
 */
#include "testing/feed/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

namespace testing_tools {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovrel-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so path_ takes the rewritten pattern.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary directory");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Removal errors are swallowed so that the destructor never throws.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace testing_tools
