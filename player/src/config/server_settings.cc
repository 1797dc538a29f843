/*
 * Converts between the web server's settings and configuration tables. web_server_defaults writes
 * a default ServerSettings as a table for the default layer. read_server_settings reads each known
 * key present in a merged view back into a ServerSettings, checking types and ranges through the
 * helpers here. server_settings wraps that read so a failure becomes a listed problem instead of
 * an error, then records the selected profile, the profile names and any deprecated keys found.
 */
#include "player/src/config/server_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/config/record_reader.h"

namespace tovrel::player {

namespace {

namespace config = platform::config;
namespace web = platform::web;
using platform::Expected;
using platform::Unexpected;
using config::ConfigError;
using config::Table;
using config::Value;

// Seconds are capped at the largest 32-bit unsigned value, then stored as signed 64-bit, which
// holds them without loss.
constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint32_t>::max();

// "one of `a`, `b`, `c`"
std::string one_of(const std::vector<std::string_view>& words) {
  std::string text = "one of ";
  // Example: {a, b} gives "one of `a`, `b`"; an empty list gives just "one of ".
  for (std::size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "`" : ", `") + std::string(words[i]) + "`";
  return text;
}

Expected<std::int64_t, ConfigError> read_seconds(const Value& value, std::string_view key_path) {
  return static_cast<std::int64_t>(TRY(config::read_unsigned(value, key_path, kMaxSeconds)));
}

Expected<web::LogLevel, ConfigError> read_log_level(const Value& value, std::string_view key_path) {
  std::vector<std::string_view> names;
  // The names are gathered in this order only for the error message; the parsing itself is left to
  // parse_log_level.
  for (web::LogLevel level : {web::LogLevel::Off, web::LogLevel::Critical, web::LogLevel::Normal, web::LogLevel::Debug})
    names.push_back(web::log_level_name(level));
  const std::string expected = one_of(names);
  const std::string* text = value.as_string();
  // A non-string is a type error and a string naming no level is a value error; both list the same
  // accepted names.
  if (text == nullptr) return Unexpected(config::invalid_type_at(value, key_path, expected));
  std::optional<web::LogLevel> level = web::parse_log_level(*text);
  if (!level) return Unexpected(config::invalid_value_at(value, key_path, expected));
  return *level;
}

Expected<std::optional<std::string>, ConfigError> read_ident(const Value& value, std::string_view key_path) {
  const std::string expected = "a string or false";
  if (const std::string* text = value.as_string()) return std::optional<std::string>(*text);
  // Among booleans only false is accepted, meaning no ident; true is a value error rather than a
  // type error.
  if (const bool* flag = value.as_boolean()) {
    if (!*flag) return std::optional<std::string>();
    return Unexpected(config::invalid_value_at(value, key_path, expected));
  }
  return Unexpected(config::invalid_type_at(value, key_path, expected));
}

Expected<web::TlsSettings, ConfigError> read_tls(const config::View& view, const Value& value, std::string_view key_path) {
  const Table* table = TRY(config::read_table(value, key_path));
  web::TlsSettings tls;
  // Both certs and key are required, and the first missing one stops the read with a missing-field
  // error at the tls path.
  for (auto [name, target] : {std::pair<std::string_view, std::string*>{"certs", &tls.certs}, {"key", &tls.key}}) {
    const Value* field = table->find(name);
    if (field == nullptr) return Unexpected(view.missing_field(std::string(name), std::string(key_path)));
    *target = TRY(config::read_string(*field, config::join_key(key_path, name)));
  }
  return tls;
}

Expected<std::vector<std::string>, ConfigError> read_signals(const Value& value, std::string_view key_path) {
  const config::Array* array = value.as_array();
  if (array == nullptr) return Unexpected(config::invalid_type_at(value, key_path, "an array of signal names"));
  std::vector<std::string> signals;
  for (std::size_t i = 0; i < array->size(); ++i) {
    // The element path is the key path followed by the index in brackets, so index 2 ends in [2]
    // and the error points at that entry.
    std::string element_path = std::string(key_path) + "[" + std::to_string(i) + "]";
    std::string name = TRY(config::read_string((*array)[i], element_path));
    if (!web::signal_number(name))
      return Unexpected(config::invalid_value_at((*array)[i], element_path, one_of(web::signal_names())));
    // The signals form a set: a name given twice counts once.
    if (std::find(signals.begin(), signals.end(), name) == signals.end()) signals.push_back(std::move(name));
  }
  return signals;
}

// Only keys present overwrite out, so absent ones keep whatever values the caller's shutdown
// settings already hold.
Expected<void, ConfigError> read_shutdown(const Value& value, std::string_view key_path, web::ShutdownSettings& out) {
  const Table* table = TRY(config::read_table(value, key_path));
  if (const Value* v = table->find("ctrlc")) out.ctrlc = TRY(config::read_boolean(*v, config::join_key(key_path, "ctrlc")));
  if (const Value* v = table->find("signals")) out.signals = TRY(read_signals(*v, config::join_key(key_path, "signals")));
  if (const Value* v = table->find("grace")) out.grace = TRY(read_seconds(*v, config::join_key(key_path, "grace")));
  if (const Value* v = table->find("mercy")) out.mercy = TRY(read_seconds(*v, config::join_key(key_path, "mercy")));
  if (const Value* v = table->find("force")) out.force = TRY(config::read_boolean(*v, config::join_key(key_path, "force")));
  return {};
}

}  // namespace

Table web_server_defaults() {
  const web::ServerSettings settings;
  Table table;
  table.set("address", settings.address);
  table.set("port", settings.port);
  table.set("workers", settings.workers);
  table.set("keep_alive", settings.keep_alive);
  Table limits;
  for (const auto& [kind, bytes] : settings.limits) limits.set(kind, static_cast<std::int64_t>(bytes));
  table.set("limits", std::move(limits));
  // The default ident is written as a plain string, the form read_ident maps back to a present
  // ident.
  table.set("ident", *settings.ident);
  table.set("temp_dir", settings.temp_dir);
  table.set("log_level", std::string(web::log_level_name(settings.log_level)));
  table.set("cli_colors", settings.cli_colors);
  Table shutdown;
  shutdown.set("ctrlc", settings.shutdown.ctrlc);
  config::Array signals;
  for (const std::string& name : settings.shutdown.signals) signals.emplace_back(name);
  shutdown.set("signals", std::move(signals));
  shutdown.set("grace", settings.shutdown.grace);
  shutdown.set("mercy", settings.shutdown.mercy);
  shutdown.set("force", settings.shutdown.force);
  table.set("shutdown", std::move(shutdown));
  return table;
}

Expected<web::ServerSettings, ConfigError> read_server_settings(const config::View& view) {
  web::ServerSettings settings;
  // ident starts empty rather than at the default, so a view without an ident key yields no ident
  // unless a layer such as web_server_defaults' table supplies one.
  settings.ident.reset();
  const Table& root = view.root;
  if (const Value* v = root.find("address")) {
    settings.address = TRY(config::read_string(*v, "address"));
    if (!web::is_ip_address(settings.address))
      return Unexpected(config::invalid_value_at(*v, "address", "an IP address"));
  }
  if (const Value* v = root.find("port"))
    settings.port = static_cast<std::int64_t>(TRY(config::read_unsigned(*v, "port", 65535)));
  if (const Value* v = root.find("workers")) {
    // TOML integers are signed 64-bit, so every unsigned one fits.
    settings.workers = static_cast<std::int64_t>(TRY(config::read_unsigned(*v, "workers")));
  }
  if (const Value* v = root.find("keep_alive")) settings.keep_alive = TRY(read_seconds(*v, "keep_alive"));
  if (const Value* v = root.find("limits")) {
    const Table* limits = TRY(config::read_table(*v, "limits"));
    // Each limit kind is set by name, adding to or overwriting the default entries rather than
    // replacing the whole map.
    for (const auto& [kind, bytes] : *limits) settings.limits[kind] = TRY(config::read_unsigned(bytes, config::join_key("limits", kind)));
  }
  if (const Value* v = root.find("tls")) settings.tls = TRY(read_tls(view, *v, "tls"));
  if (const Value* v = root.find("ident")) settings.ident = TRY(read_ident(*v, "ident"));
  if (const Value* v = root.find("temp_dir")) settings.temp_dir = TRY(config::read_string(*v, "temp_dir"));
  if (const Value* v = root.find("log_level")) settings.log_level = TRY(read_log_level(*v, "log_level"));
  if (const Value* v = root.find("cli_colors")) settings.cli_colors = TRY(config::read_boolean(*v, "cli_colors"));
  if (const Value* v = root.find("shutdown")) TRY(read_shutdown(*v, "shutdown", settings.shutdown));
  return settings;
}

web::ServerSettings server_settings(const config::LayeredConfig& config) {
  web::ServerSettings settings;
  auto view = config.merged();
  // Merge and read failures are both recorded in problems rather than returned. On a read failure
  // the partly read settings are discarded and settings stays at the plain defaults.
  if (!view) {
    settings.problems.push_back(view.error().description());
  } else if (auto read = read_server_settings(*view)) {
    settings = std::move(*read);
  } else {
    settings.problems.push_back(read.error().description());
  }
  // Profile details are recorded even when the merge failed, but the deprecated-key scan needs a
  // view and so returns early.
  settings.profile = config.selected();
  settings.profile_names = config.profile_names();
  if (!view) return settings;
  // Keys that no longer have an effect, with where they were written.
  for (const char* key : {"env", "log"}) {
    const Value* value = view->root.find(key);
    if (value == nullptr) continue;
    // Example: `env` set in profile `prod` of a file gives "profile `prod` of " followed by that
    // file; a value with no file origin gives only the profile part.
    std::string location = "profile `" + value->origin().profile + "`";
    if (!value->origin().file.empty()) location += " of " + value->origin().file;
    settings.deprecated_keys.push_back({key, location});
  }
  return settings;
}

}  // namespace tovrel::player
