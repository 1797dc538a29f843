// A small archive for end-to-end runs, written under an application
// directory, and the Tovrel.toml text that names it with relative paths
// (resolved against the working directory the program chooses):
//   archive/tapes/  tapes "team" (two teams, the first with two versions)
//                   and "player" (one player)
//   archive/site/   the resource "index" with two published versions
//   archive/dicts/  the "team" tape's dictionary, when asked for
//   archive/feed/   the five feed files with three events, when asked for
#pragma once

#include <string>
#include <string_view>

namespace testing_e2e {

struct ArchiveOptions {
  bool feed = false;
  bool dictionary = false;
};

// Team ids and the Unix seconds of their versions.
inline constexpr const char* kFirstTeam = "team-one";
inline constexpr const char* kSecondTeam = "team-two";
inline constexpr unsigned kFirstTeamBorn = 1600000000;       // 2020-09-13T12:26:40Z
inline constexpr unsigned kFirstTeamRenamed = 1600000100;    // 2020-09-13T12:28:20Z
inline constexpr unsigned kSecondTeamBorn = 1600000050;

void write_small_archive(const std::string& app_dir, const ArchiveOptions& options);

// The [default] profile: loopback address, "{port}" (see TovrelServer), the
// `server_lines` and log_level "critical" unless they give one; then
// [default.tovrel] with the archive's paths and the `tovrel_lines`, and
// [default.tovrel.feed] when the archive has a feed.
std::string config_text(const ArchiveOptions& options, std::string_view tovrel_lines = "",
                        std::string_view server_lines = "");

}  // namespace testing_e2e
