// The start-up routine: from the configuration file and the archive
// directories to a running HTTP server, in this order:
//   1. fix the working directory and read the archive settings (`tovrel`)
//      of the selected profile;
//   2. create the web server from the same merged configuration;
//   3. list the dictionaries directory into tape name -> path;
//   4. load the entity store, then the site-asset store, then (only with a
//      `feed` table) the feed store, each behind the spinner and ended by a
//      newline on standard output; the feed store is registered and its
//      route mounted as soon as it has loaded;
//   5. attach RequestTimer (`time_responses` true), then CORS (`cors` true);
//   6. register the entity store, the site-asset store, the page cache and
//      the stream step;
//   7. mount /tovrel/v2, /tovrel/v1, then the routes of /tovrel (coffee,
//      embed, cors_preflight, library);
//   8. launch and serve until a shutdown signal.
// Any failure ends the routine with the failing step's error in its
// debugging form; nothing is retried and nothing loaded survives.
#pragma once

#include <string>

#include "platform/core/expected.h"
#include "platform/web/runtime.h"

namespace tovrel::player {

// The message of a failed start-up step.
struct StartupFailure {
  std::string message;
};

// Returns once the server has stopped after a shutdown signal.
platform::Expected<void, StartupFailure> run_server(platform::web::Runtime& runtime);

}  // namespace tovrel::player
