// Writes the seed corpora of the fuzz targets:
//   fuzz_seed_writer <directory> [target...]
// creates <directory>/<target>/ for each named target (all of them when none
// is named) and writes one file per seed into it, replacing older seeds.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "testing/common/compress.h"
#include "testing/fuzz_seeds/seeds.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: " << argv[0] << " <directory> [target...]\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::vector<std::string> targets(argv + 2, argv + argc);
  if (targets.empty()) targets = testing_fuzz::fuzz_target_names();
  for (const std::string& target : targets) {
    std::vector<testing_fuzz::Seed> seeds = testing_fuzz::seeds_for(target);
    if (seeds.empty()) {
      std::cerr << "no seeds for target `" << target << "`\n";
      return 1;
    }
    std::filesystem::create_directories(root / target);
    for (const testing_fuzz::Seed& seed : seeds) testing_tools::write_file((root / target / seed.name).string(), seed.bytes);
    std::cout << target << ": " << seeds.size() << " seeds\n";
  }
  return 0;
}
