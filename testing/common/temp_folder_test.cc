/*
 * Checks three things: TempFolder makes a uniquely named, link-resolved folder; its helpers write
 * files and make folders inside it; and leaving scope deletes the tree.
 */
#include "testing/common/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_tools {
namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TempFolder, MakesAFreshFolderAndRemovesItWithEverythingInIt) {
  std::string path;
  {
    TempFolder folder("temp-folder-test");
    path = folder.path();
    EXPECT_TRUE(fs::is_directory(path));
    // rfind with position 0 can only match at the start, so this is a prefix test on the folder
    // name.
    EXPECT_EQ(fs::path(path).filename().string().rfind("temp-folder-test-", 0), 0u);
    EXPECT_EQ(fs::path(path), fs::canonical(path));
    TempFolder other("temp-folder-test");
    EXPECT_NE(other.path(), path);

    EXPECT_EQ(folder.write_file("a/b/c.txt", "text\n"), path + "/a/b/c.txt");
    EXPECT_EQ(read_text(folder.file("a/b/c.txt")), "text\n");
    EXPECT_EQ(folder.make_folder("d/e"), path + "/d/e");
    EXPECT_TRUE(fs::is_directory(folder.file("d/e")));
  }
  // The folder went out of scope at the closing brace and took its file and subfolders with it.
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace testing_tools
