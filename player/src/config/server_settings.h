// The web server's settings as the web framework takes them, filled from the
// merged view of the configuration's selected profile.
//
// A setting that cannot be read does not fail here: its description becomes
// a problem of the settings, which the framework reports when the server is
// launched, so a bad server setting stops the start-up only then, after the
// stores have loaded.
#pragma once

#include "platform/config/layered_config.h"
#include "platform/config/value.h"
#include "platform/web/settings.h"

namespace tovrel::player {

// The lowest layer of the configuration: the framework's built-in settings,
// its own Server identity included.
platform::config::Table web_server_defaults();

platform::web::ServerSettings server_settings(const platform::config::LayeredConfig& config);

}  // namespace tovrel::player
