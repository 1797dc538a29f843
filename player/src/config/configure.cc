/*
 * Runs start-up configuration: fixes the working directory, layers the web server's defaults under
 * the first Tovrel.toml found upward, selects the profile from the environment and reads the
 * tovrel settings, reducing each failure to a message-only ConfigurationFailure.
 */
#include "player/src/config/configure.h"

#include "platform/config/working_directory.h"

namespace tovrel::player {

platform::Expected<Configuration, ConfigurationFailure> configure(
    std::span<const platform::config::EnvVar> env, const std::optional<std::filesystem::path>& executable,
    platform::config::Table server_defaults) {
  namespace config = platform::config;
  auto fixed = config::fix_working_directory(env, executable, kAppDirVariable, kConfigFileName);
  if (!fixed) return platform::Unexpected(ConfigurationFailure{fixed.error().message()});

  Configuration result;
  result.layered.add_defaults(config::kDefaultProfile, std::move(server_defaults));
  std::error_code error;
  std::filesystem::path working_directory = std::filesystem::current_path(error);
  // If the current directory cannot be read, the upward search starts from "." instead of failing.
  result.layered.add_file_found_upward(error ? std::filesystem::path(".") : working_directory, kConfigFileName);
  result.layered.select(config::select_profile_name(env, kProfileVariable, config::kDefaultProfile));

  auto tovrel = read_tovrel_config(result.layered);
  if (!tovrel) return platform::Unexpected(ConfigurationFailure{tovrel.error().message()});
  result.tovrel = std::move(tovrel).value();
  return result;
}

}  // namespace tovrel::player
