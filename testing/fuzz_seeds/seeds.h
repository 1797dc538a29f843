// Seed corpora of the fuzz targets: for every target a few well-formed
// inputs, built with the same writers the tests use, and a few slightly
// broken ones (cut short, a byte changed), so that fuzzing starts from the
// interesting shapes instead of from nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_fuzz {

struct Seed {
  std::string name;  // file name within the target's corpus directory
  std::vector<std::uint8_t> bytes;
  // The target's reader accepts it; a damaged seed may still be accepted
  // when the damage lands where any byte is valid.
  bool well_formed = true;
};

// The fuzz targets' names, which are also their corpus directories' names.
const std::vector<std::string>& fuzz_target_names();

// The seeds of one target (empty for an unknown name).
std::vector<Seed> seeds_for(const std::string& target);

}  // namespace testing_fuzz
