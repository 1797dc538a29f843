// Writes site-assets directories for tests, the demo archive and benchmarks:
// a header file (one MessagePack EncodedResource) and a data file holding the
// VCDIFF deltas, which xdelta3's own encoder makes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/vcdiff/vcdiff.h"

namespace testing_tools {

// One published version: an RFC 3339 text, the site path and the version.
struct SitePublication {
  std::string timestamp;
  std::string path;
  std::uint16_t version = 0;
};

// Where one delta lies in the data file, and the hash of the version it makes.
struct SiteDelta {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::string hash;
};

struct SiteDeltaChain {
  std::vector<std::uint8_t> data;  // the data file: every delta, back to back
  std::vector<SiteDelta> deltas;
};

// A short content hash (FNV-1a, 16 hex digits).
std::string site_content_hash(std::span<const std::uint8_t> bytes);

// Delta i turns versions[i - 1] (the basis for i = 0) into versions[i];
// every delta uses the secondary compressor `secondary`.
SiteDeltaChain make_site_delta_chain(
    std::span<const std::uint8_t> basis, const std::vector<std::vector<std::uint8_t>>& versions,
    platform::vcdiff::SecondaryCompressor secondary = platform::vcdiff::SecondaryCompressor::None);

// How the header's top-level record is written: an array of the three
// fields, or a map keyed by the field names or by the field numbers 0..2.
enum class SiteHeaderForm { Array, MapByName, MapByNumber };

std::vector<std::uint8_t> encode_site_header(const std::vector<SitePublication>& paths,
                                             std::span<const std::uint8_t> basis,
                                             const std::vector<SiteDelta>& deltas,
                                             SiteHeaderForm form = SiteHeaderForm::Array);

// Writes <directory>/<name>.header.riv and <directory>/<name>.riv for a
// resource whose versions are `versions`, built from `basis`.
void write_site_resource(
    const std::string& directory, const std::string& name, std::span<const std::uint8_t> basis,
    const std::vector<std::vector<std::uint8_t>>& versions, const std::vector<SitePublication>& paths,
    platform::vcdiff::SecondaryCompressor secondary = platform::vcdiff::SecondaryCompressor::None);

}  // namespace testing_tools
