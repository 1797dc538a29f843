/*
 * Tests how the working directory is chosen and changed, with APPDIR as the variable and App.toml
 * as the marker. The choice tests build trees in a temporary folder and call
 * choose_working_directory through choose, which expects success. The UTF-8 tests check the
 * failure messages. The change tests pass only the variable and no executable, so no marker search
 * takes place.
 */
#include "platform/config/working_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "testing/common/temp_folder.h"
#include "testing/common/working_directory_guard.h"

namespace platform::config {
namespace {

using testing_tools::TempFolder;
using testing_tools::WorkingDirectoryGuard;

constexpr char kMarker[] = "App.toml";
constexpr char kVariable[] = "APPDIR";

// Returns nullopt also when the choice fails, after recording the error message as a test failure.
std::optional<std::filesystem::path> choose(const std::vector<EnvVar>& env,
                                            const std::optional<std::filesystem::path>& executable) {
  auto chosen = choose_working_directory(env, executable, kVariable, kMarker);
  EXPECT_TRUE(chosen.has_value()) << chosen.error().message();
  return chosen ? *chosen : std::nullopt;
}

TEST(ChooseWorkingDirectory, TheVariableWinsWhateverItNames) {
  TempFolder scratch;
  scratch.write_file("bin/App.toml", "");
  std::filesystem::path executable = scratch.write_file("bin/server", "");
  // The directory is taken as given, whether or not it holds the marker or exists.
  EXPECT_EQ(choose({{"HOME", "/root"}, {"APPDIR", "/srv/elsewhere"}}, executable), "/srv/elsewhere");
  // Only the first APPDIR counts, and a relative value is kept relative.
  EXPECT_EQ(choose({{"APPDIR", "relative/dir"}, {"APPDIR", "/second"}}, executable), "relative/dir");
  // An empty value is still a choice; the change tests show that chdir then fails.
  EXPECT_EQ(choose({{"APPDIR", ""}}, executable), "");
  // Only the exact name counts.
  EXPECT_EQ(choose({{"appdir", "/x"}, {"APPDIR ", "/y"}}, executable), scratch.file("bin"));
}

TEST(ChooseWorkingDirectory, SearchesTheExecutablesDirectoryAndItsParents) {
  TempFolder scratch;
  std::filesystem::path executable = scratch.write_file("a/b/c/server", "");
  EXPECT_EQ(choose({}, executable), std::nullopt) << "no marker anywhere in the tree";

  scratch.write_file("a/App.toml", "");
  // Now the walk passes c and b without a match and stops at a.
  EXPECT_EQ(choose({}, executable), scratch.file("a"));

  // Any kind of entry counts, a directory included; the nearest wins.
  scratch.make_folder("a/b/App.toml");
  EXPECT_EQ(choose({}, executable), scratch.file("a/b"));

  // A symbolic link is followed: a dangling one is no marker.
  std::filesystem::create_symlink(scratch.file("missing"), scratch.file("a/b/c/App.toml"));
  EXPECT_EQ(choose({}, executable), scratch.file("a/b"));
  std::filesystem::remove(scratch.file("a/b/c/App.toml"));
  std::filesystem::create_symlink(scratch.file("a/App.toml"), scratch.file("a/b/c/App.toml"));
  // A link to an existing file counts, and c is nearer than b.
  EXPECT_EQ(choose({}, executable), scratch.file("a/b/c"));

  EXPECT_EQ(choose({}, std::nullopt), std::nullopt) << "no executable path: stay";
}

TEST(ChooseWorkingDirectory, VariablesThatAreNotUtf8FailUntilTheVariableIsFound) {
  std::filesystem::path executable = "/nonexistent/bin/server";
  // OK passes and then BAD's value fails the walk before any marker search, so the executable's
  // nonexistent directory does not matter.
  auto failed = choose_working_directory(std::vector<EnvVar>{{"OK", "1"}, {"BAD", "x\xFF"}}, executable, kVariable,
                                         kMarker);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "environment variable `BAD=x\\xFF` is not valid UTF-8 text");

  // A bad name fails the call even though APPDIR comes right after it.
  auto bad_name = choose_working_directory(std::vector<EnvVar>{{"N\xC3", "v"}, {"APPDIR", "/x"}}, executable,
                                           kVariable, kMarker);
  ASSERT_FALSE(bad_name.has_value());
  EXPECT_EQ(bad_name.error().message(), "environment variable `N\\xC3=v` is not valid UTF-8 text");

  // Variables after the one named are never looked at.
  EXPECT_EQ(choose({{"APPDIR", "/x"}, {"BAD", "\xFF"}}, executable), "/x");
}

TEST(FixWorkingDirectory, ChangesIntoTheChosenDirectory) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  std::filesystem::path target = scratch.make_folder("app");
  // A relative APPDIR value resolves against the current directory, so the current directory is
  // set to the scratch folder first.
  std::filesystem::current_path(scratch.path());
  ASSERT_TRUE(fix_working_directory(std::vector<EnvVar>{{"APPDIR", "app"}}, std::nullopt, kVariable, kMarker));
  EXPECT_EQ(std::filesystem::current_path(), target);

  // Without a choice the directory stays.
  ASSERT_TRUE(fix_working_directory({}, std::nullopt, kVariable, kMarker));
  EXPECT_EQ(std::filesystem::current_path(), target);
}

TEST(FixWorkingDirectory, AFailedChangeCarriesTheOperatingSystemsError) {
  TempFolder scratch;
  WorkingDirectoryGuard guard;
  std::filesystem::path file = scratch.write_file("plain", "");
  struct Case {
    std::string directory;
    std::string message;
  };
  const Case cases[] = {
      {"", "cannot change the working directory to ``: No such file or directory (os error 2), kind NotFound"},
      {file.string(), "cannot change the working directory to `" + file.string() +
                          "`: Not a directory (os error 20), kind NotADirectory"},
  };
  for (const Case& c : cases) {
    auto fixed = fix_working_directory(std::vector<EnvVar>{{"APPDIR", c.directory}}, std::nullopt, kVariable, kMarker);
    ASSERT_FALSE(fixed.has_value());
    EXPECT_EQ(fixed.error().message(), c.message);
  }
}

}  // namespace
}  // namespace platform::config
