// SiteUpdate: one published version of one website file, as the site
// updates listing serves it.
//
// JSON form, with no whitespace and the keys in this order:
//   {"timestamp":"2020-09-03T21:40:38Z","path":"/index.html","hash":"…",
//    "downloadUrl":"/assets/index/12"}
// The timestamp is UTC ending in "Z", with a fraction of 3, 6 or 9 digits
// only when it is not zero.
#pragma once

#include <string>

#include "platform/time/datetime.h"

namespace tovrel::site {

struct SiteUpdate {
  platform::time::UtcDateTime timestamp;  // when this version was published
  std::string path;                       // the file's path on the website
  std::string hash;                       // content hash of this version
  std::string download_url;               // where the version's bytes are served

  void append_json(std::string& out) const;

  friend bool operator==(const SiteUpdate&, const SiteUpdate&) = default;
};

}  // namespace tovrel::site
