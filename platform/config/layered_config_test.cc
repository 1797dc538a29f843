/*
 * Tests LayeredConfig on one shared example: the key-by-key merge of default, selected and global
 * profiles, the origin each value keeps, and the order of profile names. It also covers file
 * failures held until merged(), and the search upward for a file, with its note when none is
 * found.
 */
#include "platform/config/layered_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/common/temp_folder.h"
#include "testing/common/working_directory_guard.h"

namespace platform::config {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr char kSource[] = "/etc/app/App.toml";

// Text of the string at `path` ("a" or "a.b") in `table`, or "<absent>".
std::string text_at(const Table& table, std::string_view first, std::string_view second = {}) {
  // Goes one level down only when `second` is given. A value that is not a table there counts as
  // absent, as does a missing key.
  const Value* value = table.find(first);
  if (value != nullptr && !second.empty()) value = value->as_table() ? value->as_table()->find(second) : nullptr;
  if (value == nullptr) return "<absent>";
  return value->as_string() ? *value->as_string() : value->describe();
}

LayeredConfig layered_example() {
  Table builtin;
  builtin.set("a", "builtin");
  builtin.set("c", "builtin");
  Table builtin_nested;
  builtin_nested.set("z", "builtin");
  builtin.set("nested", std::move(builtin_nested));

  LayeredConfig config;
  // The built-in layer comes first, so every file profile overlays it. "[Default]" lands in the
  // same profile because names ignore case, and the profile keeps the spelling "default".
  config.add_defaults(kDefaultProfile, std::move(builtin));
  config.add_toml(R"(
[Default]
a = "default"
b = "default"
nested = { x = "default", y = "default" }

[DEV]
a = "dev"
nested = { x = "dev" }

[global]
b = "global"

[other]
a = "other"
nested = "flat"
)",
                  kSource);
  return config;
}

struct MergeCase {
  std::string selected;
  std::string a, b, c, x, y, z;
};

TEST(LayeredConfig, MergesDefaultThenSelectedThenGlobalKeyByKey) {
  // For "dev": a comes from DEV, b from global, and c and nested.z from the built-ins. nested.x
  // comes from DEV and nested.y from [Default], because nested tables merge key by key.
  const MergeCase cases[] = {
      // Profile names ignore ASCII case; `default` and `global` add no custom layer.
      {"default", "default", "global", "builtin", "default", "default", "builtin"},
      {"GLOBAL", "default", "global", "builtin", "default", "default", "builtin"},
      {"no-such-profile", "default", "global", "builtin", "default", "default", "builtin"},
      // A custom profile overlays tables key by key at any depth.
      {"dev", "dev", "global", "builtin", "dev", "default", "builtin"},
      {"Dev", "dev", "global", "builtin", "dev", "default", "builtin"},
      // A value of another kind replaces a table whole.
      {"other", "other", "global", "builtin", "<absent>", "<absent>", "<absent>"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.selected);
    LayeredConfig config = layered_example();
    config.select(c.selected);
    auto view = config.merged();
    ASSERT_TRUE(view.has_value()) << view.error().description();
    EXPECT_EQ(view->profile, c.selected);
    EXPECT_EQ(view->file, kSource);
    EXPECT_EQ(text_at(view->root, "a"), c.a);
    EXPECT_EQ(text_at(view->root, "b"), c.b);
    EXPECT_EQ(text_at(view->root, "c"), c.c);
    EXPECT_EQ(text_at(view->root, "nested", "x"), c.x);
    EXPECT_EQ(text_at(view->root, "nested", "y"), c.y);
    EXPECT_EQ(text_at(view->root, "nested", "z"), c.z);
  }
}

TEST(LayeredConfig, ValuesRememberTheProfileAndFileTheyCameFrom) {
  LayeredConfig config = layered_example();
  config.select("dev");
  auto view = config.merged();
  ASSERT_TRUE(view.has_value());
  // A value keeps the profile name as written in the layer that gave it, here "DEV", and built-in
  // values have an empty file.
  EXPECT_EQ(view->root.find("a")->origin().profile, "DEV");
  EXPECT_EQ(view->root.find("a")->origin().file, kSource);
  EXPECT_EQ(view->root.find("b")->origin().profile, "global");
  EXPECT_EQ(view->root.find("c")->origin().profile, "default");
  EXPECT_EQ(view->root.find("c")->origin().file, "");
}

TEST(LayeredConfig, ProfileNamesAreListedAsFirstWrittenInNameOrder) {
  // "default" keeps the built-in layer's spelling, and the order ignores case, so "DEV" sorts as
  // "dev".
  EXPECT_THAT(layered_example().profile_names(), ElementsAre("default", "DEV", "global", "other"));
}

TEST(LayeredConfig, FileFailuresAreHeldUntilTheViewIsBuilt) {
  struct Case {
    std::string text;
    std::string description_start;
  };
  // The rows give, in turn, a missing value, a key given twice, a string holding a byte that is
  // not UTF-8, and a top-level integer where a profile table belongs.
  const Case cases[] = {
      {"[default]\nport = \n", "TOML syntax error at line 2, column "},
      {"[default]\na = 1\na = 2\n", "TOML syntax error at line 3, column "},
      {"[default]\na = \"\xff\"\n", "TOML syntax error at line 2, column "},
      {"port = 8000\n[default]\na = 1\n",
       "invalid type: found integer 8000, expected a table of profile settings (key `port`, file "
       "`/etc/app/App.toml`)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LayeredConfig config;
    // A valid defaults layer does not hide the file's failure: merged() still returns the failure,
    // named by the source given to add_toml.
    config.add_defaults(kDefaultProfile, Table{});
    config.add_toml(c.text, kSource);
    auto view = config.merged();
    ASSERT_FALSE(view.has_value());
    EXPECT_THAT(view.error().description(), StartsWith(c.description_start));
    EXPECT_EQ(view.error().file(), kSource);
  }
}

TEST(LayeredConfig, UnreadableFileIsAnIoFailure) {
  testing_tools::TempFolder scratch;
  // A directory with the file's name cannot be read as a file. add_file therefore holds an Io
  // failure, whose text is the operating system's message plus the file context.
  std::filesystem::path directory = scratch.make_folder("App.toml");
  LayeredConfig config;
  config.add_file(directory);
  auto view = config.merged();
  ASSERT_FALSE(view.has_value());
  EXPECT_EQ(view.error().kind(), ConfigError::Kind::Io);
  EXPECT_EQ(view.error().description(),
            "cannot read file: Is a directory (os error 21) (file `" + directory.string() + "`)");
}

TEST(LayeredConfig, FileIsFoundUpwardAndOnlyARegularFileCounts) {
  testing_tools::TempFolder scratch;
  scratch.write_file("App.toml", "[default]\nwhere = \"root\"\n");
  scratch.make_folder("a/App.toml");  // a directory of that name is passed over
  // The search starts two levels down. The directory named "a/App.toml" is passed over, so the
  // file at the top is the one found.
  std::filesystem::path start = scratch.make_folder("a/b");

  LayeredConfig config;
  config.add_file_found_upward(start, "App.toml");
  ASSERT_TRUE(config.file().has_value());
  EXPECT_EQ(*config.file(), scratch.file("App.toml"));
  auto view = config.merged();
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(text_at(view->root, "where"), "root");
}

TEST(LayeredConfig, NoFileIsAnEmptyLayerWhoseFailuresSaySo) {
  testing_tools::TempFolder scratch;
  LayeredConfig config;
  config.add_file_found_upward(scratch.path(), "No-Such-Name-Anywhere.toml");
  EXPECT_FALSE(config.file().has_value());
  auto view = config.merged();
  ASSERT_TRUE(view.has_value());
  EXPECT_TRUE(view->root.empty());
  // With no key path and no file, the context holds only the selected profile and, after a
  // semicolon, the note written by add_file_found_upward.
  EXPECT_EQ(view->missing_field("app", "").description(),
            "missing field `app` (profile `default`; no file `No-Such-Name-Anywhere.toml` was found in `" +
                scratch.path() + "` or its parents)");
}

}  // namespace
}  // namespace platform::config
