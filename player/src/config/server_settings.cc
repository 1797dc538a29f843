#include "player/src/config/server_settings.h"

#include "platform/config/web_settings.h"

namespace tovrel::player {

namespace {

platform::web::LogLevel web_log_level(platform::config::LogLevel level) {
  switch (level) {
    case platform::config::LogLevel::Off: return platform::web::LogLevel::Off;
    case platform::config::LogLevel::Critical: return platform::web::LogLevel::Critical;
    case platform::config::LogLevel::Normal: return platform::web::LogLevel::Normal;
    case platform::config::LogLevel::Debug: return platform::web::LogLevel::Debug;
  }
  return platform::web::LogLevel::Critical;
}

void copy_settings(const platform::config::WebSettings& from, platform::web::ServerSettings& to) {
  to.address = from.address;
  to.port = from.port;
  to.workers = static_cast<std::int64_t>(from.workers);
  to.keep_alive = from.keep_alive;
  to.limits = from.limits;
  if (from.tls) to.tls = platform::web::TlsSettings{from.tls->certs, from.tls->key};
  to.ident = from.ident;
  to.temp_dir = from.temp_dir;
  to.log_level = web_log_level(from.log_level);
  to.cli_colors = from.cli_colors;
  to.shutdown.ctrlc = from.shutdown.ctrlc;
  to.shutdown.signals = from.shutdown.signals;
  to.shutdown.grace = from.shutdown.grace;
  to.shutdown.mercy = from.shutdown.mercy;
  to.shutdown.force = from.shutdown.force;
}

}  // namespace

platform::config::Table web_server_defaults() {
  return platform::config::server_defaults(std::string(platform::web::kDefaultIdent));
}

platform::web::ServerSettings server_settings(const platform::config::LayeredConfig& config) {
  platform::web::ServerSettings settings;
  settings.profile = config.selected();
  settings.profile_names = config.profile_names();
  auto view = config.merged();
  if (!view) {
    settings.problems.push_back(view.error().description());
    return settings;
  }
  auto read = platform::config::read_web_settings(*view);
  if (read)
    copy_settings(*read, settings);
  else
    settings.problems.push_back(read.error().description());
  // Keys that no longer have an effect, with where they were written.
  for (const char* key : {"env", "log"}) {
    const platform::config::Value* value = view->root.find(key);
    if (value == nullptr) continue;
    std::string location = "profile `" + value->origin().profile + "`";
    if (!value->origin().file.empty()) location += " of " + value->origin().file;
    settings.deprecated_keys.push_back({key, location});
  }
  return settings;
}

}  // namespace tovrel::player
