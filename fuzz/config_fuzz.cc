// The configuration file: TOML text layered over the server's defaults,
// then the archive settings and the web server's settings read from the
// merged view of a few profiles.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/config/layered_config.h"
#include "player/src/config/server_settings.h"
#include "player/src/config/tovrel_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const platform::config::Table defaults = tovrel::player::web_server_defaults();
  std::string_view text(reinterpret_cast<const char*>(data), size);

  platform::config::LayeredConfig config;
  config.add_defaults(platform::config::kDefaultProfile, defaults);
  config.add_toml(text, "Tovrel.toml");
  for (const char* profile : {"default", "staging", "GLOBAL"}) {
    config.select(profile);
    auto tovrel_config = tovrel::player::read_tovrel_config(config);
    if (!tovrel_config) (void)tovrel_config.error().message();
    auto view = config.merged();
    if (!view) continue;
    auto web = tovrel::player::read_server_settings(*view);
    if (!web) (void)web.error().description();
  }
  (void)config.profile_names();
  return 0;
}
