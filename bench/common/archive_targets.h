// Where the benchmarks over the large archive find it, and what it names.
//
// The archive is the one `make bench-http` writes (TOVREL_BENCH_ARCHIVE,
// default /var/tmp/tovrel-bench/archive). Its targets.env holds KEY=value
// lines naming the page type, the season, the single entity and so on.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace tovrel_bench {

inline std::string archive_folder() {
  const char* given = std::getenv("TOVREL_BENCH_ARCHIVE");
  return given != nullptr ? given : "/var/tmp/tovrel-bench/archive";
}

inline std::map<std::string, std::string> read_targets(const std::string& folder) {
  std::map<std::string, std::string> targets;
  std::ifstream file(folder + "/targets.env");
  std::string line;
  while (std::getline(file, line)) {
    auto equals = line.find('=');
    if (equals != std::string::npos) targets[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return targets;
}

}  // namespace tovrel_bench
