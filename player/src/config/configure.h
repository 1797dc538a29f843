// The configuration step of start-up, run once on the main thread before any
// store is loaded:
//   1. fix the working directory: `APPDIR` exactly, else the nearest of the
//      executable's directory and its parents that holds an entry named
//      `Tovrel.toml` (of any kind), else unchanged;
//   2. build the layered configuration: the web server's defaults in profile
//      `default`, then the first regular file `Tovrel.toml` found from the
//      working directory upward, its top-level tables being profiles;
//   3. select the profile named by `TOVREL_PROFILE` (name matched without
//      regard to ASCII case and surrounding white space), else `default`;
//   4. read the archive settings from the merged view's `tovrel` entry.
// The environment and the executable's path are parameters, so that the step
// can be exercised without changing the process's own.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/config/environment.h"
#include "platform/config/layered_config.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"
#include "player/src/config/tovrel_config.h"

namespace tovrel::player {

inline constexpr std::string_view kConfigFileName = "Tovrel.toml";
inline constexpr std::string_view kAppDirVariable = "APPDIR";
inline constexpr std::string_view kProfileVariable = "TOVREL_PROFILE";

struct Configuration {
  // The layers with the selected profile; the web server reads its own
  // settings from its merged view when it is launched.
  platform::config::LayeredConfig layered;
  TovrelConfig tovrel;
};

// The one message a failed configuration step prints before the process ends
// with status 101: the working directory's failure, or "missing tovrel
// config!: <description>".
struct ConfigurationFailure {
  std::string message;
};

platform::Expected<Configuration, ConfigurationFailure> configure(
    std::span<const platform::config::EnvVar> env, const std::optional<std::filesystem::path>& executable,
    platform::config::Table server_defaults);

}  // namespace tovrel::player
