// tovrel_demo_archive [--large [--feed-layout key-order|concurrent-games]] <directory>
//
// Writes the demo archive (with its Tovrel.toml) into <directory>, or with
// --large the benchmark archive and its targets.env, its feed in the layout
// named (key-order by default; see bench_archive.h). The directory is
// created when missing; an existing non-empty one is refused, so that a
// finished archive is never overwritten half-way.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/demo/bench_archive.h"
#include "testing/demo/demo_archive.h"
#include "testing/demo/generated_values.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: tovrel_demo_archive [--large [--feed-layout key-order|concurrent-games]] <directory>\n");
  return 2;
}

void print_demo_summary(const std::string& directory, const testing_demo::DemoArchiveFacts& facts) {
  std::printf("demo archive written to %s\n", directory.c_str());
  std::printf("  a moment of the regular season: %s\n", testing_demo::rfc3339(facts.regular_season_moment).c_str());
  std::printf("  a moment of the postseason:     %s\n", testing_demo::rfc3339(facts.postseason_moment).c_str());
  std::printf("  team %s, player %s, game %s\n", facts.team_id.c_str(), facts.player_id.c_str(),
              facts.game_id.c_str());
  std::printf("  library story %s; %zu feed events; %d versions of each site file\n",
              facts.library_story_id.c_str(), facts.feed_events, facts.site_versions);
}

}  // namespace

int main(int argc, char** argv) {
  bool large = false;
  std::optional<testing_demo::FeedLayout> layout;
  std::string directory;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0) {
      large = true;
    } else if (std::strcmp(argv[i], "--feed-layout") == 0 && i + 1 < argc && !layout) {
      layout = testing_demo::feed_layout_named(argv[++i]);
      if (!layout) return usage();
    } else if (directory.empty() && argv[i][0] != '-') {
      directory = argv[i];
    } else {
      return usage();
    }
  }
  if (directory.empty() || (layout && !large)) return usage();

  try {
    namespace fs = std::filesystem;
    if (fs::exists(directory) && !fs::is_empty(directory)) {
      std::fprintf(stderr, "tovrel_demo_archive: %s exists and is not empty\n", directory.c_str());
      return 1;
    }
    fs::create_directories(directory);
    if (large) {
      testing_demo::BenchTargets targets = testing_demo::write_bench_archive(
          directory, {.feed_layout = layout.value_or(testing_demo::FeedLayout::KeyOrder)});
      std::printf("benchmark archive written to %s\n%s", directory.c_str(),
                  testing_demo::targets_env(targets).c_str());
    } else {
      print_demo_summary(directory, testing_demo::write_demo_archive(directory));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tovrel_demo_archive: %s\n", error.what());
    return 1;
  }
  return 0;
}
