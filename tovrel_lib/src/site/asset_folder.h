// The site-assets directory: which files are resource headers, which hold
// resource data, and how the two are paired.
//
//   - Only regular files take part (symbolic links are followed; a link to a
//     file counts, broken links, subdirectories and other entries do not).
//     Subdirectories are not searched.
//   - A file whose name contains ".header.riv" is a header file; every other
//     file is a data file, whatever its name.
//   - Headers and data files are each sorted by name, bytewise, and paired
//     by position: the first header with the first data file, and so on.
//     Names are not compared; the extra entries of the longer list are left
//     out.
//   - A pair's resource name is its data file's name up to the first "."
//     ("index.riv" names "index"); a header's name plays no part.
//   - File names must be valid UTF-8, and a paired data file name must hold
//     a "."; anything else cannot name a resource and ends the listing.
#pragma once

#include <string>
#include <vector>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"

namespace tovrel::site {

inline constexpr const char* kHeaderMarker = ".header.riv";

struct AssetPair {
  std::string name;         // the resource name
  std::string header_file;  // file names within the directory
  std::string data_file;
};

// Pairs the names of a directory's regular files, in pairing order.
platform::Expected<std::vector<AssetPair>, platform::IoError> pair_asset_files(std::vector<std::string> file_names);

// Lists the directory's regular files and pairs them. A directory that cannot
// be listed, or an entry that cannot be read, is the system's I/O error.
platform::Expected<std::vector<AssetPair>, platform::IoError> find_asset_pairs(const std::string& directory);

}  // namespace tovrel::site
