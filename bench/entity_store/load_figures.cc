// Measures loading a large tapes directory: the time MultiDatabase::from_folder
// takes against the time `zstd -dc` needs for the same header and index
// files, and the resident memory the loaded store holds against their
// decompressed size.
//
//   entity_store_load_figures [directory]
// The directory is generated on first use (10 types, 20,000 entities,
// 1,000,000 rows) and reused afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/entity_store/large_archive.h"
#include "tovrel_lib/src/entity_store/multi_database.h"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

double seconds_of(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = argc > 1 ? argv[1] : "/tmp/tovrel-bench-tapes";
  if (!std::filesystem::exists(directory + ".complete")) {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
    std::printf("generating %s ...\n", directory.c_str());
    testing_entity_store::LargeArchiveShape shape;
    shape.games = 20000;
    testing_entity_store::write_large_tapes(directory, shape);
    std::ofstream(directory + ".complete") << "ok";
  }
  std::string compressed = "'" + directory + "'/*.header.riv.* '" + directory + "'/*.dates.riv.*";
  // Warm the page cache so both sides read from memory.
  seconds_of("cat " + compressed + " > /dev/null");
  double zstd_seconds = seconds_of("zstd -dc " + compressed + " > /dev/null");
  std::string size_file = directory + ".decompressed-size";  // kept outside: every file inside is a tape
  std::system(("zstd -dc " + compressed + " | wc -c > '" + size_file + "'").c_str());
  long decompressed = 0;
  std::ifstream(size_file) >> decompressed;

  long before = resident_kib();
  auto start = std::chrono::steady_clock::now();
  auto store = tovrel::entity_store::MultiDatabase::from_folder(directory, {}, 30);
  double load_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long after = resident_kib();
  if (!store) {
    std::fprintf(stderr, "load failed: %s\n", store.error().message().c_str());
    return 1;
  }
  double resident_mib = static_cast<double>(after - before) / 1024.0;
  double decompressed_mib = static_cast<double>(decompressed) / (1024.0 * 1024.0);
  std::printf("types %zu, dates %zu\n", store->tapes().size(), store->dates().size());
  std::printf("load time        %8.3f s   zstd -dc %8.3f s   ratio %.2f\n", load_seconds, zstd_seconds,
              load_seconds / zstd_seconds);
  std::printf("resident memory  %8.1f MiB decompressed %8.1f MiB ratio %.2f\n", resident_mib, decompressed_mib,
              resident_mib / decompressed_mib);
  return 0;
}
