// Fixed inputs that the fuzz targets and their seed corpora share: the path
// map a patch record's path ids resolve through, the document the patch
// targets apply their operations to, the feed's dictionary and the page site
// deltas are applied to. Seeds refer to these ids and members,
// so a change here belongs with a change to the seeds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace testing_fuzz {

// Path ids 0..9 of every fuzzed patch record; other ids are unknown.
inline std::unordered_map<std::uint16_t, std::string> patch_path_map() {
  return {
      {0, ""},          {1, "/name"},      {2, "/wins"},         {3, "/roster"},   {4, "/roster/0"},
      {5, "/roster/-"}, {6, "/stats/era"}, {7, "/stats"},        {8, "/a~1b"},     {9, "/roster/1/name"},
  };
}

// The document every fuzzed patch starts from, as JSON text.
inline constexpr std::string_view kPatchDocument =
    R"({"name":"Crabs","wins":3,"roster":[{"name":"Ana"},{"name":"Bo"},7],"stats":{"era":1.5,"hr":null},)"
    R"("a/b":true,"last":"x"})";

// The dictionary stored feed records are compressed with: raw content, the
// kind of bytes records repeat.
inline std::vector<std::uint8_t> feed_dictionary() {
  constexpr std::string_view kContent =
      "Home run! The Crabs win. Ana hits a single. Bo strikes out looking. \x81\xa4play\x04\xa5under\x93";
  return std::vector<std::uint8_t>(kContent.begin(), kContent.end());
}

// The version every fuzzed site delta is applied to: a small page, as the
// site's own files are.
inline std::vector<std::uint8_t> site_delta_source() {
  std::string page = "<!doctype html><html><head><title>Scores</title></head><body>";
  for (int i = 0; i < 40; ++i) page += "<p class=\"score\">Crabs " + std::to_string(i) + ", Lobsters 3</p>";
  page += "</body></html>";
  return std::vector<std::uint8_t>(page.begin(), page.end());
}

}  // namespace testing_fuzz
