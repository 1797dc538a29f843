// Published versions of the four website files that the site routes serve:
// "index" (the page), "maincss" (its style sheet), "mainjs" and "2js" (its
// scripts). Each version is the one before with a few small edits, as a
// site's build output changes between releases, so the VCDIFF deltas stay
// small however large the files are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/site/site_writer.h"

namespace testing_demo {

inline constexpr const char* kSiteResources[] = {"index", "maincss", "mainjs", "2js"};

struct SiteFileHistory {
  std::vector<std::uint8_t> basis;
  std::vector<std::vector<std::uint8_t>> versions;
  std::vector<testing_tools::SitePublication> publications;  // one per version, in time order
};

struct SiteHistoryShape {
  std::size_t approximate_size = 8 * 1024;  // bytes of each version
  int versions = 6;
  std::uint32_t first_publication = 0;  // Unix seconds of version 0
  std::uint32_t spacing = 86400;        // seconds between publications
};

// The history of one of the four resources (`resource` is one of kSiteResources).
SiteFileHistory make_site_history(const std::string& resource, const SiteHistoryShape& shape);

// Writes the four resources into `directory` (which must exist).
void write_site_assets(const std::string& directory, const SiteHistoryShape& shape);

}  // namespace testing_demo
