// The web server's settings as the web framework takes them
// (platform::web::ServerSettings, which also holds their only defaults), read
// from the configuration. The configuration library knows nothing of the web
// framework and the framework nothing of the configuration, so the reading
// lives here, in the program that uses both.
//
// Keys and kinds read from the top level of the merged view:
//   address     IP address text (IPv4 or IPv6)
//   port        integer 0..65535
//   workers     unsigned integer
//   keep_alive  unsigned 32-bit integer, seconds; 0 off
//   limits      table: data kind -> unsigned byte count (merged into the
//               defaults kind by kind)
//   tls         table with strings `certs` and `key`
//   ident       string, or false for no Server header
//   temp_dir    string (a path)
//   log_level   "off" | "critical" | "normal" | "debug"
//   cli_colors  boolean
//   shutdown    table: ctrlc boolean, signals array of names (a name given
//               twice counts once), grace and mercy unsigned 32-bit seconds,
//               force boolean
// Keys the server does not know are ignored. Reading stops at the first bad
// setting with a ConfigError.
//
// A setting that cannot be read does not fail server_settings(): its
// description becomes a problem of the settings, which the framework reports
// when the server is launched, so a bad server setting stops the start-up
// only then, after the stores have loaded.
#pragma once

#include "platform/config/config_error.h"
#include "platform/config/layered_config.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"
#include "platform/web/settings.h"

namespace tovrel::player {

// The lowest layer of the configuration (profile `default`): the framework's
// built-in settings as a table, its own Server identity included.
platform::config::Table web_server_defaults();

// The settings of the top level of `view`. Keys that `view` lacks keep the
// framework's defaults, except `ident`: absent from every layer, it sends no
// Server header.
platform::Expected<platform::web::ServerSettings, platform::config::ConfigError> read_server_settings(
    const platform::config::View& view);

// The settings of the selected profile, with the profile's name, every
// profile's name and the obsolete keys found, for the launch report.
platform::web::ServerSettings server_settings(const platform::config::LayeredConfig& config);

}  // namespace tovrel::player
