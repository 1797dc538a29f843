/*
 * Holds profiles as a lowercase key, the name as first written, and a table. Every layer passes
 * through add_profile, which stamps each value with its origin and merges it over any profile with
 * the same key. A file layer that fails stores its error rather than adding anything, and merged()
 * returns that error before building a view. Otherwise merged() copies the default profile's
 * table, then overlays the selected profile and then the global one.
 */
#include "platform/config/layered_config.h"

#include <algorithm>

#include "platform/config/toml_document.h"
#include "platform/config/working_directory.h"
#include "platform/io/file.h"
#include "platform/text/ascii.h"

namespace platform::config {

ConfigError View::missing_field(std::string field, std::string table_path) const {
  ConfigError error = ConfigError::missing_field(std::move(field));
  // description() leaves out empty context, so an empty table path, profile, file or note adds
  // nothing to the message.
  error.at_key(std::move(table_path)).in_profile(profile).in_file(file).with_note(note);
  return error;
}

void LayeredConfig::add_profile(std::string_view name, Table settings, const Origin& origin) {
  // The table is wrapped in a Value so that set_origin_deep can stamp every nested value before
  // the table is taken back out.
  Value stamped(std::move(settings));
  stamped.set_origin_deep(origin);
  std::string key = text::ascii_lower(name);
  for (Profile& profile : profiles_) {
    // Keys in profiles_ stay unique: a later layer for the same name merges over the earlier one,
    // which keeps its first spelling.
    if (profile.key == key) {
      merge_into(profile.settings, *stamped.as_table());
      return;
    }
  }
  profiles_.push_back({std::move(key), std::string(name), std::move(*stamped.as_table())});
}

const LayeredConfig::Profile* LayeredConfig::find(std::string_view name) const {
  std::string key = text::ascii_lower(name);
  for (const Profile& profile : profiles_)
    if (profile.key == key) return &profile;
  return nullptr;
}

void LayeredConfig::add_defaults(std::string_view profile, Table settings) {
  add_profile(profile, std::move(settings), Origin{std::string(profile), ""});
}

void LayeredConfig::add_file(const std::filesystem::path& path) {
  // file_ is set before the read, so file() names the path even when reading fails.
  file_ = path;
  auto bytes = read_whole_file(path.string());
  if (!bytes) {
    file_failure_ = ConfigError::io(bytes.error().message()).in_file(path.string());
    return;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  add_toml(text, path.string());
}

void LayeredConfig::add_toml(std::string_view text, const std::string& source) {
  file_ = source;
  auto document = parse_toml(text, source);
  if (!document) {
    file_failure_ = std::move(document).error();
    return;
  }
  // Every top-level entry must be a table before any of them is added.
  for (const auto& [name, value] : *document) {
    if (value.as_table() == nullptr) {
      file_failure_ = ConfigError::invalid_type(value.describe(), "a table of profile settings")
                          .at_key(name)
                          .in_file(source);
      return;
    }
  }
  for (auto& [name, value] : *document)
    add_profile(name, std::move(*value.as_table()), Origin{name, source});
}

void LayeredConfig::add_file_found_upward(const std::filesystem::path& start, std::string_view file_name) {
  std::optional<std::filesystem::path> found = find_file_upward(start, file_name);
  if (found) {
    add_file(*found);
    return;
  }
  std::error_code error;
  // The note shows the absolute path when it can be formed, and the path as given otherwise.
  std::filesystem::path absolute = std::filesystem::absolute(start, error);
  note_ = "no file `" + std::string(file_name) + "` was found in `" + (error ? start : absolute).string() +
          "` or its parents";
}

Expected<View, ConfigError> LayeredConfig::merged() const {
  if (file_failure_) return Unexpected(*file_failure_);
  View view;
  view.profile = selected_;
  view.file = file_ ? file_->string() : std::string();
  view.note = note_;
  std::string selected_key = text::ascii_lower(selected_);
  if (const Profile* base = find(kDefaultProfile)) view.root = base->settings;
  // selected_key is in lower case, so "GLOBAL" or "Default" also adds no custom layer. A selected
  // name that no layer has adds nothing.
  if (selected_key != kDefaultProfile && selected_key != kGlobalProfile)
    if (const Profile* custom = find(selected_key)) merge_into(view.root, custom->settings);
  if (const Profile* global = find(kGlobalProfile)) merge_into(view.root, global->settings);
  return view;
}

std::vector<std::string> LayeredConfig::profile_names() const {
  std::vector<const Profile*> sorted;
  for (const Profile& profile : profiles_) sorted.push_back(&profile);
  // Keys are unique, so the comparison orders the profiles fully and the unstable sort has only
  // one possible result.
  std::sort(sorted.begin(), sorted.end(), [](const Profile* a, const Profile* b) { return a->key < b->key; });
  std::vector<std::string> names;
  for (const Profile* profile : sorted) names.push_back(profile->name);
  return names;
}

}  // namespace platform::config
