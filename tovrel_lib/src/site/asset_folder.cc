#include "tovrel_lib/src/site/asset_folder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/text/utf8.h"

namespace tovrel::site {

namespace {

namespace fs = std::filesystem;
using platform::Expected;
using platform::IoError;
using platform::Unexpected;

// A file name for an error message: bytes that are not printable ASCII are
// shown as \xNN, since such a name may not be UTF-8.
std::string printable_name(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f) {
      out.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out;
}

bool is_utf8(const std::string& name) {
  return platform::text::is_valid_utf8(name);
}

IoError from_error_code(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return IoError::from_errno(code.value());
  }
  return IoError::custom(IoError::Kind::Other, code.message());
}

}  // namespace

Expected<std::vector<AssetPair>, IoError> pair_asset_files(std::vector<std::string> file_names) {
  std::vector<std::string> headers;
  std::vector<std::string> data_files;
  for (std::string& name : file_names) {
    if (!is_utf8(name)) {
      return Unexpected(IoError::custom(IoError::Kind::InvalidData,
                                        "site asset file name is not valid UTF-8: " + printable_name(name)));
    }
    (name.find(kHeaderMarker) != std::string::npos ? headers : data_files).push_back(std::move(name));
  }
  // std::string compares its bytes as unsigned values, like memcmp.
  std::sort(headers.begin(), headers.end());
  std::sort(data_files.begin(), data_files.end());

  std::size_t count = std::min(headers.size(), data_files.size());
  std::vector<AssetPair> pairs;
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t dot = data_files[i].find('.');
    if (dot == std::string::npos) {
      return Unexpected(IoError::custom(IoError::Kind::InvalidData,
                                        "site asset data file name has no \".\": " + printable_name(data_files[i])));
    }
    pairs.push_back({data_files[i].substr(0, dot), std::move(headers[i]), std::move(data_files[i])});
  }
  return pairs;
}

Expected<std::vector<AssetPair>, IoError> find_asset_pairs(const std::string& directory) {
  std::error_code error;
  fs::directory_iterator entries(directory, error);
  if (error) return Unexpected(from_error_code(error));

  std::vector<std::string> file_names;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    if (error) return Unexpected(from_error_code(error));
    // status() follows links; any entry whose target cannot be examined
    // (a broken link, say) is not a regular file and takes no part.
    std::error_code status_error;
    if (!fs::is_regular_file(entries->path(), status_error)) continue;
    file_names.push_back(entries->path().filename().string());
  }
  if (error) return Unexpected(from_error_code(error));
  return pair_asset_files(std::move(file_names));
}

}  // namespace tovrel::site
