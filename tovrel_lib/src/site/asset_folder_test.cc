/*
 * Tests pair_asset_files on plain name lists, read through describe's one-line rendering of each
 * pair, and find_asset_pairs on a real temporary directory of files, links and subdirectories.
 * Names are picked so that a wrong classification or sort would shift which header meets which
 * data file, and the expected pairs would show it.
 */
#include "tovrel_lib/src/site/asset_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/common/compress.h"
#include "testing/common/temp_folder.h"

namespace tovrel::site {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// "name=header/data" for each pair, in pairing order.
std::vector<std::string> describe(const std::vector<AssetPair>& pairs) {
  std::vector<std::string> out;
  // One string per pair lets a whole result be compared with EXPECT_EQ and printed readably on
  // failure.
  for (const AssetPair& pair : pairs) out.push_back(pair.name + "=" + pair.header_file + "/" + pair.data_file);
  return out;
}

TEST(AssetFolder, PairsSortedHeadersWithSortedDataFilesByPosition) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> pairs;
  };
  const std::vector<Case> cases = {
      {"one resource", {"index.riv", "index.header.riv"}, {"index=index.header.riv/index.riv"}},
      {"listing order does not matter",
       {"mainjs.riv", "index.header.riv", "index.riv", "mainjs.header.riv"},
       {"index=index.header.riv/index.riv", "mainjs=mainjs.header.riv/mainjs.riv"}},
      // A stray data file that sorts first shifts every pairing after it;
      // each data file still names its own resource, and the last is left out.
      {"stray file among the data files",
       {"index.header.riv", "mainjs.header.riv", "index.riv", "mainjs.riv", "about.txt"},
       {"about=index.header.riv/about.txt", "index=mainjs.header.riv/index.riv"}},
      {"stray file after the data files",
       {"index.header.riv", "index.riv", "zzz.txt", "readme"},
       {"index=index.header.riv/index.riv"}},
      {"extra header", {"a.header.riv", "b.header.riv", "a.riv"}, {"a=a.header.riv/a.riv"}},
      {"marker anywhere in the name, no trailing dot needed",
       {"x.header.riv.old", "y.header.ri", "y.header.rivx"},
       {"y=x.header.riv.old/y.header.ri"}},
      // Bytewise order: upper case sorts before lower case.
      {"bytewise order", {"b.header.riv", "a.header.riv", "a.riv", "B.riv"},
       {"B=a.header.riv/B.riv", "a=b.header.riv/a.riv"}},
      {"name up to the first dot", {"2js.header.riv", "2js.min.riv"}, {"2js=2js.header.riv/2js.min.riv"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    auto pairs = pair_asset_files(c.files);
    // ASSERT stops at the first case that fails to pair, so the cases after it go unchecked until
    // it passes; c.what names the case.
    ASSERT_TRUE(pairs.has_value()) << c.what << ": " << pairs.error().message();
    EXPECT_EQ(describe(*pairs), c.pairs) << c.what;
  }
}

TEST(AssetFolder, RefusesNamesThatCannotNameAResource) {
  // Headers a and b pair with the first two data files in bytewise order: "LICENSE" (upper-case L)
  // sorts before "a.riv", so it is paired, and its lack of a dot ends the listing.
  auto no_dot = pair_asset_files({"a.header.riv", "b.header.riv", "a.riv", "LICENSE"});
  ASSERT_FALSE(no_dot.has_value());
  EXPECT_EQ(no_dot.error().message(), "site asset data file name has no \".\": LICENSE");

  // A name without "." is harmless when it is left unpaired.
  EXPECT_TRUE(pair_asset_files({"a.header.riv", "a.riv", "license"}).has_value());

  // The UTF-8 check runs on every name before any sorting, so this name fails even though, sorting
  // after "a.riv" with only one header, it would be left unpaired; the message shows the stray
  // byte escaped.
  auto not_utf8 = pair_asset_files({"a.header.riv", "a.riv", "caf\xe9.txt"});
  ASSERT_FALSE(not_utf8.has_value());
  EXPECT_EQ(not_utf8.error().message(), "site asset file name is not valid UTF-8: caf\\xe9.txt");
}

class AssetDirectory : public ::testing::Test {
 protected:
  void touch(const std::string& name) { testing_tools::write_file(dir_ + "/" + name, std::string("x")); }

  testing_tools::TempFolder folder_{"site-assets"};
  // Members are built in declaration order, so folder_ exists before dir_ reads its path.
  const std::string dir_ = folder_.path();
};

TEST_F(AssetDirectory, TakesRegularFilesAndLinksToThemOnly) {
  touch("index.header.riv");
  touch("target");
  // "target" is a regular file too, but it sorts after "index.riv" and, with only one header,
  // stays unpaired, so its missing dot does no harm.
  fs::create_symlink(dir_ + "/target", dir_ + "/index.riv");
  fs::create_directory(dir_ + "/a.riv");              // a subdirectory, ignored whatever its name
  // Names starting with 0 sort before every other entry here, so if this directory or the broken
  // link below were counted they would take the first pairing and change the result.
  fs::create_directory(dir_ + "/0.header.riv");
  fs::create_symlink(dir_ + "/missing", dir_ + "/0.riv");  // broken link, ignored
  auto pairs = find_asset_pairs(dir_);
  ASSERT_TRUE(pairs.has_value()) << pairs.error().message();
  EXPECT_EQ(describe(*pairs), std::vector<std::string>{"index=index.header.riv/index.riv"});
}

TEST_F(AssetDirectory, MissingDirectoryIsTheSystemsError) {
  auto pairs = find_asset_pairs(dir_ + "/absent");
  ASSERT_FALSE(pairs.has_value());
  // Only the errno is checked: 2 is ENOENT, no such file or directory.
  EXPECT_THAT(pairs.error().message(), HasSubstr("(os error 2)"));
}

}  // namespace
}  // namespace tovrel::site
