// An archive in which every store holds sound entries beside broken ones,
// for running the real program against damaged files. It is written under an
// application directory at the paths that testing_e2e::config_text() names
// for an archive with a feed (archive/tapes, archive/site, archive/feed).
//
// Each broken entry comes with the request that meets it and the answer that
// request must get, and with a sound request that reads from the same place
// (the same tape, site file or feed data file) and must be answered as
// before the fault.
#pragma once

#include <string>
#include <vector>

namespace testing_faults {

enum class Answer {
  Exact,           // status 500, the body is `body` exactly
  Prefix,          // status 500, the body begins with `body`
  HandlerFailure,  // status 500, the web framework's default error page
};

struct FaultCase {
  std::string fault;   // what is broken, for failure messages
  std::string target;  // the request that meets it
  Answer answer = Answer::Exact;
  std::string body;
  std::string sound_target;  // a request on the same file that must still work
};

// Writes the archive and returns its cases, grouped by store: the entity
// tape "team", the site files and the event feed.
struct FaultyArchive {
  std::vector<FaultCase> tape;
  std::vector<FaultCase> site;
  std::vector<FaultCase> feed;
};
FaultyArchive write_faulty_archive(const std::string& app_dir);

}  // namespace testing_faults
