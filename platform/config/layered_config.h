// Layered configuration with profiles.
//
// A configuration is a map from profile name to a table of settings, built
// from layers added lowest first (typically built-in defaults, then a TOML
// file). Layers merge profile by profile and key by key; where both give a
// table under one key, the tables merge by the same rule at any depth.
//
// Profile names compare without regard to ASCII letter case. Two names are
// special: `default` and `global`. The merged view of a selected profile is
//   default  <  the selected profile (when it is neither special name)  <  global
// each later one overlaying the earlier by the merge rule. Selecting a
// profile that no layer has simply adds nothing.
//
// A file layer is a TOML document whose every top-level entry is a profile
// and must be a table. A file that cannot be read or parsed, or that holds a
// top-level entry of another kind, does not fail when it is added: the
// failure is held and returned by merged(), so that it is reported where the
// settings are first needed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config_error.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"

namespace platform::config {

inline constexpr std::string_view kDefaultProfile = "default";
inline constexpr std::string_view kGlobalProfile = "global";

// The merged settings of one selected profile, with what failures need to
// say where they are.
struct View {
  Table root;
  std::string profile;  // the selected profile's name, as given to select()
  std::string file;     // path of the file layer; empty when there is none
  std::string note;     // why there is no file layer, when that is known

  // A failure for `field` missing from the table at `table_path` ("" for the
  // top level), in the selected profile and the file.
  ConfigError missing_field(std::string field, std::string table_path) const;
};

class LayeredConfig {
 public:
  // Adds `settings` to profile `profile`. Values are stamped with the profile
  // and no file, as built-in defaults.
  void add_defaults(std::string_view profile, Table settings);

  // Reads the TOML file at `path` as a layer of profiles.
  void add_file(const std::filesystem::path& path);
  // The same from text already in memory; `source` is named as its file.
  void add_toml(std::string_view text, const std::string& source);
  // Looks for the first regular file named `file_name` in `start` and its
  // parents and adds it. When there is none the layer is empty, which is no
  // failure by itself; failures of the view then carry a note saying so.
  void add_file_found_upward(const std::filesystem::path& start, std::string_view file_name);

  void select(std::string profile) { selected_ = std::move(profile); }
  const std::string& selected() const { return selected_; }

  // The path of the file layer, when one was added.
  const std::optional<std::filesystem::path>& file() const { return file_; }

  // The merged view of the selected profile, or the held failure of the file layer.
  Expected<View, ConfigError> merged() const;

  // Every profile's name as first written, ordered by name with ASCII letter
  // case ignored.
  std::vector<std::string> profile_names() const;

 private:
  struct Profile {
    std::string key;   // the name in ASCII lower case, for comparison
    std::string name;  // the name as first written
    Table settings;
  };

  void add_profile(std::string_view name, Table settings, const Origin& origin);
  const Profile* find(std::string_view name) const;

  std::vector<Profile> profiles_;
  std::string selected_ = std::string(kDefaultProfile);
  std::optional<std::filesystem::path> file_;
  std::optional<ConfigError> file_failure_;
  std::string note_;
};

}  // namespace platform::config
