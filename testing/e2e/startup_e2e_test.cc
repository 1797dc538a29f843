// The program from the outside: its start-up output, its exit statuses, the
// configuration's profiles and the choice of working directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>

#include "testing/e2e/small_archive.h"
#include "testing/e2e/tovrel_server.h"

namespace testing_e2e {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kStartupFailure = 101;

const char* const kPhases[] = {"reading entities database", "reading site assets", "reading feed data"};

// The spinner's frames in `out`, in order, as the index of the phase each
// names and the number of newlines written before it; what is left once
// frames are taken out must be exactly the phases' newlines.
struct SpinnerOutput {
  std::vector<std::pair<int, int>> frames;  // phase, newlines before
  std::string rest;
};

SpinnerOutput parse_spinner_output(const std::string& out) {
  static const std::regex frame(
      "\x1b\\[1000D\x1b\\[1m\\[[= ]{4}\\] (reading entities database|reading site assets|reading feed data)\x1b\\[0m");
  SpinnerOutput parsed;
  int newlines = 0;
  std::size_t copied = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), frame); it != std::sregex_iterator(); ++it) {
    const std::string between = out.substr(copied, static_cast<std::size_t>(it->position()) - copied);
    parsed.rest += between;
    newlines += static_cast<int>(std::count(between.begin(), between.end(), '\n'));
    int phase = 0;
    while ((*it)[1] != kPhases[phase]) ++phase;
    parsed.frames.emplace_back(phase, newlines);
    copied = static_cast<std::size_t>(it->position() + it->length());
  }
  parsed.rest += out.substr(copied);
  return parsed;
}

// Each loading phase is one spinner line ended by one newline: nothing but
// frames and the newlines, no phase drawn before the earlier phases ended.
void expect_loading_lines(const std::string& out, int phases) {
  SpinnerOutput parsed = parse_spinner_output(out);
  EXPECT_EQ(parsed.rest, std::string(static_cast<std::size_t>(phases), '\n'));
  for (const auto& [phase, newlines_before] : parsed.frames) {
    EXPECT_LT(phase, phases);
    EXPECT_GE(newlines_before, phase) << "a frame of " << kPhases[phase] << " before its phase began";
  }
}

std::uint16_t port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(Startup, LoadsBehindOneSpinnerLinePerPhaseServesAndExitsZeroOnTerm) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  expect_loading_lines(server.stdout_text(), 2);
  EXPECT_EQ(server.get("/tovrel/database/coffee").status, 418);
  // No feed configured: no feed route, but the library route still answers.
  EXPECT_EQ(server.get("/tovrel/feed/global").status, 404);
  EXPECT_NE(server.get("/tovrel/feed/story?id=nothing").status, 404);

  ProcessExit exit = server.stop(SIGTERM);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(server.stderr_text(), "");
}

TEST(Startup, WithAFeedAndDictionariesDrawsThreeLinesAndServesTheFeed) {
  TovrelServer server;
  const ArchiveOptions options{.feed = true, .dictionary = true};
  write_small_archive(server.app_dir(), options);
  server.write_config(config_text(options));
  ASSERT_TRUE(server.start()) << server.stderr_text();

  expect_loading_lines(server.stdout_text(), 3);
  auto feed = server.get("/tovrel/feed/global?time=1600000000000&limit=5");
  EXPECT_EQ(feed.status, 200) << feed.body;
  EXPECT_THAT(feed.body, HasSubstr("first"));
  // The team tape was compressed with its dictionary: reading it needs it.
  auto team = server.get(std::string("/tovrel/v2/entities?type=team&id=") + kFirstTeam);
  EXPECT_EQ(team.status, 200);
  EXPECT_THAT(team.body, HasSubstr("Alpha Prime"));

  ProcessExit exit = server.stop(SIGINT);
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.status, 0);
}

// One way to make the start-up fail, what it must say on standard error, and
// how many loading lines were ended before it.
struct FailureCase {
  const char* name;
  std::function<void(TovrelServer&)> arrange;
  std::string message;
  int ended_phases;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class StartupFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartupFailure, EndsWithStatus101AndTheStepsErrorOnStandardError) {
  const FailureCase& c = GetParam();
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  c.arrange(server);

  std::optional<ProcessExit> exit = server.run_to_exit();
  ASSERT_TRUE(exit.has_value()) << "the program did not end by itself";
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, kStartupFailure);
  EXPECT_THAT(server.stderr_text(), HasSubstr(c.message));

  // The phases that finished ended their lines; a phase that failed leaves
  // its line unterminated, and nothing later is loaded. Only the framework's
  // own log may follow the loading lines.
  const std::string out = server.stdout_text();
  SpinnerOutput parsed = parse_spinner_output(out);
  const std::size_t leading_newlines = parsed.rest.find_first_not_of('\n');
  EXPECT_EQ(leading_newlines == std::string::npos ? parsed.rest.size() : leading_newlines,
            static_cast<std::size_t>(c.ended_phases))
      << out;
  for (const auto& frame : parsed.frames) EXPECT_LE(frame.first, c.ended_phases) << out;
}

std::string write_config_with(const std::string& tovrel_lines, const std::string& server_lines = "") {
  return config_text({}, tovrel_lines, server_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupFailure,
    ::testing::Values(
        FailureCase{"NoConfigurationFile",
                    [](TovrelServer& s) { s.remove_config(); },
                    "missing tovrel config!: ", 0},
        FailureCase{"EmptyAppdir", [](TovrelServer& s) { s.set_env("APPDIR", ""); }, "start-up failed: ", 0},
        FailureCase{"TovrelAsATopLevelTableIsAProfile",
                    [](TovrelServer& s) {
                      s.write_config("[tovrel]\ntapes = \"archive/tapes\"\nsite_assets = \"archive/site\"\n");
                    },
                    "missing tovrel config!", 0},
        FailureCase{"FlagWrittenAsText",
                    [](TovrelServer& s) { s.write_config(write_config_with("cors = \"true\"")); },
                    "missing tovrel config!", 0},
        FailureCase{"FeedWithoutTagTable",
                    [](TovrelServer& s) {
                      s.write_config(write_config_with(
                          "[default.tovrel.feed]\nindex = \"i\"\npath = \"p\"\ndict = \"d\"\nid_table = \"t\"\n"));
                    },
                    "tag_table", 0},
        FailureCase{"MissingDictionariesDirectory",
                    [](TovrelServer& s) { s.write_config(write_config_with("zstd_dictionaries = \"no/such/dir\"")); },
                    "Os { code: 2, kind: NotFound", 0},
        FailureCase{"UnreadableTape",
                    [](TovrelServer& s) {
                      std::ofstream(s.app_dir() + "/archive/tapes/team.header.riv.1", std::ios::trunc)
                          << "not a tape header";
                    },
                    "start-up failed: ", 0},
        FailureCase{"MissingSiteAssets",
                    [](TovrelServer& s) { fs::remove_all(s.app_dir() + "/archive/site"); }, "IOError(", 1},
        FailureCase{"MissingFeedFiles",
                    [](TovrelServer& s) {
                      s.write_config(write_config_with(
                          "[default.tovrel.feed]\nindex = \"i\"\npath = \"p\"\ndict = \"d\"\nid_table = \"t\"\n"
                          "tag_table = \"g\"\n"));
                    },
                    "IOError(", 2},
        // A bad server setting stops the start-up only at launch, after
        // every store has loaded.
        FailureCase{"PortWrittenAsText",
                    [](TovrelServer& s) {
                      s.write_config(
                          "[default]\nport = \"eighty\"\nlog_level = \"off\"\n"
                          "[default.tovrel]\ntapes = \"archive/tapes\"\nsite_assets = \"archive/site\"\n");
                    },
                    "aborting due to invalid configuration", 2}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Standard output that cannot be written (a pipe nobody reads): the spinner
// gives up with a message, and the newline that ends the first phase fails
// the start-up with the system's error.
TEST(Startup, AStandardOutputThatCannotBeWrittenStopsTheStartUp) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  server.use_closed_stdout();
  std::optional<ProcessExit> exit = server.run_to_exit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_TRUE(exit->exited);
  EXPECT_EQ(exit->status, kStartupFailure);
  EXPECT_THAT(server.stderr_text(), HasSubstr("kind: BrokenPipe"));
}

TEST(Startup, APortInUseFailsOnlyAfterEveryPhaseHasLoaded) {
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  const std::uint16_t taken = port_of(holder);

  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  std::string config = config_text({});
  config.replace(config.find("{port}"), 6, std::to_string(taken));
  server.write_config(config);
  std::optional<ProcessExit> exit = server.run_to_exit();
  ::close(holder);

  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->status, kStartupFailure);
  EXPECT_THAT(server.stderr_text(), HasSubstr("aborting due to socket bind error"));
  // The framework logs the reason on standard output, after both phases.
  const std::string out = server.stdout_text();
  const std::size_t reason = out.find("failed to bind");
  ASSERT_NE(reason, std::string::npos) << out;
  EXPECT_EQ(parse_spinner_output(out.substr(0, reason)).rest, "\n\n") << out;
}

// Profiles: `default`, overlaid by the selected one, overlaid by `global`.
TEST(Startup, TheSelectedProfileAndGlobalOverlayTheDefaults) {
  const std::string base = config_text({});
  const std::string profiles = base +
                               "\n[custom.tovrel]\ncors = true\n"
                               "\n[global.tovrel]\ntime_responses = true\n";
  struct Case {
    std::optional<std::pair<std::string, std::string>> variable;
    bool cors;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {std::make_pair("TOVREL_PROFILE", "custom"), true},
      // The variable's name is matched without regard to letter case.
      {std::make_pair("tovrel_profile", "custom"), true},
      // A profile the file lacks adds nothing, without error.
      {std::make_pair("TOVREL_PROFILE", "absent"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable->first + "=" + c.variable->second : "no profile variable");
    TovrelServer server;
    write_small_archive(server.app_dir(), {});
    server.write_config(profiles);
    if (c.variable) server.set_env(c.variable->first, c.variable->second);
    ASSERT_TRUE(server.start()) << server.stderr_text();
    auto coffee = server.get("/tovrel/database/coffee");
    EXPECT_EQ(coffee.header("Access-Control-Allow-Origin") != nullptr, c.cors);
    // `global` applies whatever the profile: every request is timed.
    EXPECT_THAT(server.stdout_text(), HasSubstr("\x1b[31;1mcoffee\x1b[m"));
    EXPECT_EQ(server.stop().status, 0);
  }
}

// Without APPDIR the working directory is the nearest of the executable's
// directories that holds Tovrel.toml, and relative paths resolve against it.
TEST(Startup, WithoutAppdirTheExecutablesDirectoriesAreSearched) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  server.copy_executable_to(server.app_dir() + "/bin");
  server.set_env("APPDIR", std::nullopt);
  // Start somewhere that has no configuration and no archive.
  fs::create_directories(server.scratch_dir() + "/elsewhere");
  server.set_working_directory(server.scratch_dir() + "/elsewhere");
  ASSERT_TRUE(server.start()) << server.stderr_text();
  auto team = server.get(std::string("/tovrel/v2/entities?type=team&id=") + kSecondTeam);
  EXPECT_EQ(team.status, 200);
  EXPECT_THAT(team.body, HasSubstr("Beta"));
  EXPECT_EQ(server.stop().status, 0);
}

// APPDIR wins: the program starts in it even when the executable's own
// directories hold another configuration.
TEST(Startup, AppdirIsTakenBeforeTheExecutablesDirectories) {
  TovrelServer server;
  write_small_archive(server.app_dir(), {});
  server.write_config(config_text({}));
  const std::string decoy = server.scratch_dir() + "/decoy";
  server.copy_executable_to(decoy + "/bin");
  std::ofstream(decoy + "/Tovrel.toml") << "this is not TOML [[[";
  ASSERT_TRUE(server.start()) << server.stderr_text();
  EXPECT_EQ(server.get("/tovrel/database/coffee").status, 418);
  EXPECT_EQ(server.stop().status, 0);
}

}  // namespace
}  // namespace testing_e2e
