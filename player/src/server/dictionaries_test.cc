/*
 * Runs list_dictionaries on a fresh temporary folder in each test. It checks the exact extension
 * rule, naming by stem with lossy UTF-8, the empty directory, and the operating system's error
 * codes.
 */
#include "player/src/server/dictionaries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "testing/common/temp_folder.h"

namespace tovrel::player {
namespace {

namespace fs = std::filesystem;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

class DictionariesTest : public ::testing::Test {
 protected:
  void touch(const std::string& name) { folder_.write_file(name, "x"); }
  std::string path(const std::string& name) const { return folder_.file(name); }

  // Declared before dir_, so it exists when dir_'s initializer reads its path.
  testing_tools::TempFolder folder_{"tovrel-dicts"};
  const fs::path dir_ = folder_.path();
};

TEST_F(DictionariesTest, KeepsEntriesWithTheExactDictExtensionUnderTheirStem) {
  touch("team.dict");
  touch("games.DICT");
  touch("readme.txt");
  touch("x.y.dict");
  touch(".dict");  // a name whose only "." comes first has no extension
  touch("trailing.dict.bak");
  // A directory is kept like a file when its name ends in ".dict".
  fs::create_directory(dir_ / "sub.dict");  // the kind of entry plays no part
  // Two bytes that are not UTF-8; each becomes one U+FFFD, hence the two replacement characters
  // expected below.
  touch("\xff\xfe.dict");

  auto listed = list_dictionaries(dir_.string());
  ASSERT_TRUE(listed.has_value()) << listed.error().debug();
  // Unordered, since the directory yields entries in no fixed order.
  EXPECT_THAT(*listed, UnorderedElementsAre(Pair("team", path("team.dict")), Pair("x.y", path("x.y.dict")),
                                            Pair("sub", path("sub.dict")),
                                            Pair("\xEF\xBF\xBD\xEF\xBF\xBD", path("\xff\xfe.dict"))));
}

TEST_F(DictionariesTest, AnEmptyDirectoryGivesAnEmptyMap) {
  auto listed = list_dictionaries(dir_.string());
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

TEST_F(DictionariesTest, ADirectoryThatCannotBeListedIsTheSystemsError) {
  auto missing = list_dictionaries(path("missing"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().os_code(), ENOENT);

  touch("plain-file");
  // A regular file cannot be listed, which gives ENOTDIR.
  auto not_directory = list_dictionaries(path("plain-file"));
  ASSERT_FALSE(not_directory.has_value());
  EXPECT_EQ(not_directory.error().os_code(), ENOTDIR);
}

}  // namespace
}  // namespace tovrel::player
