/*
 * Reads the web server settings from the root of a merged view, and supplies their defaults both
 * as a WebSettings struct and as an equivalent value table. read_web_settings starts from the
 * defaults and overwrites only the keys the view holds. Each key goes through a reader that checks
 * kind and range and reports failures at its key path. tls, shutdown, signals, log level and ident
 * have their own readers that follow the same rules. server_defaults writes the default struct
 * back out under the keys read_web_settings reads, except tls.
 */
#include "platform/config/web_settings.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <sched.h>
#include <thread>

#include "platform/config/record_reader.h"

namespace platform::config {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

std::uint64_t available_processors() {
  cpu_set_t set;
  // The affinity mask counts only the processors this process may run on. If that call fails or
  // the mask is empty, the hardware count is used, and 1 when even that reports 0.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::uint64_t>(count);
  }
  unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

std::string system_temp_dir() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::temp_directory_path(error);
  // On failure the default falls back to /tmp rather than failing the whole read.
  return error ? std::string("/tmp") : path.string();
}

bool is_ip_address(const std::string& text) {
  // The buffer is sized for an IPv6 address, which also holds an IPv4 one. A host name such as
  // localhost matches neither family and is rejected.
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

constexpr LogLevel kLogLevels[] = {LogLevel::Off, LogLevel::Critical, LogLevel::Normal, LogLevel::Debug};

Expected<LogLevel, ConfigError> read_log_level(const Value& value, std::string_view key_path) {
  const std::string expected = "one of `off`, `critical`, `normal`, `debug`";
  const std::string* text = value.as_string();
  if (text == nullptr) return Unexpected(invalid_type_at(value, key_path, expected));
  // Names match exactly through log_level_name, so Debug or a padded name is an invalid value.
  for (LogLevel level : kLogLevels)
    if (*text == log_level_name(level)) return level;
  return Unexpected(invalid_value_at(value, key_path, expected));
}

Expected<std::optional<std::string>, ConfigError> read_ident(const Value& value, std::string_view key_path) {
  const std::string expected = "a string or false";
  if (const std::string* text = value.as_string()) return std::optional<std::string>(*text);
  // false means no ident at all. true has no meaning and fails as an invalid value, while any
  // other kind is an invalid type.
  if (const bool* flag = value.as_boolean()) {
    if (!*flag) return std::optional<std::string>();
    return Unexpected(invalid_value_at(value, key_path, expected));
  }
  return Unexpected(invalid_type_at(value, key_path, expected));
}

Expected<TlsSettings, ConfigError> read_tls(const View& view, const Value& value, std::string_view key_path) {
  const Table* table = TRY(read_table(value, key_path));
  TlsSettings tls;
  // certs is checked before key, so when both are missing the failure names certs; other keys in
  // the table are ignored.
  for (auto [name, target] : {std::pair<std::string_view, std::string*>{"certs", &tls.certs}, {"key", &tls.key}}) {
    const Value* field = table->find(name);
    if (field == nullptr) return Unexpected(view.missing_field(std::string(name), std::string(key_path)));
    *target = TRY(read_string(*field, join_key(key_path, name)));
  }
  return tls;
}

Expected<std::vector<std::string>, ConfigError> read_signals(const Value& value, std::string_view key_path) {
  const std::string expected = "an array of signal names";
  const Array* array = value.as_array();
  if (array == nullptr) return Unexpected(invalid_type_at(value, key_path, expected));
  std::vector<std::string> signals;
  for (std::size_t i = 0; i < array->size(); ++i) {
    // Element paths look like shutdown.signals[2], so a bad entry is pinpointed. An element that
    // is not a string fails before the name check.
    std::string element_path = std::string(key_path) + "[" + std::to_string(i) + "]";
    std::string name = TRY(read_string((*array)[i], element_path));
    if (std::find(std::begin(kShutdownSignalNames), std::end(kShutdownSignalNames), name) ==
        std::end(kShutdownSignalNames))
      return Unexpected(invalid_value_at((*array)[i], element_path,
                                         "one of `alrm`, `chld`, `hup`, `int`, `io`, `pipe`, `quit`, "
                                         "`term`, `usr1`, `usr2`"));
    // The signals form a set: a name given twice counts once.
    if (std::find(signals.begin(), signals.end(), name) == signals.end()) signals.push_back(std::move(name));
  }
  return signals;
}

Expected<void, ConfigError> read_shutdown(const Value& value, std::string_view key_path, ShutdownSettings& out) {
  const Table* table = TRY(read_table(value, key_path));
  // Only keys that are present overwrite out, so absent ones keep whatever the caller placed
  // there.
  if (const Value* v = table->find("ctrlc")) out.ctrlc = TRY(read_boolean(*v, join_key(key_path, "ctrlc")));
  if (const Value* v = table->find("signals")) out.signals = TRY(read_signals(*v, join_key(key_path, "signals")));
  // Bounding grace and mercy to the uint32 range makes the casts below lossless.
  constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::uint32_t>::max();
  if (const Value* v = table->find("grace"))
    out.grace = static_cast<std::uint32_t>(TRY(read_unsigned(*v, join_key(key_path, "grace"), kMaxSeconds)));
  if (const Value* v = table->find("mercy"))
    out.mercy = static_cast<std::uint32_t>(TRY(read_unsigned(*v, join_key(key_path, "mercy"), kMaxSeconds)));
  if (const Value* v = table->find("force")) out.force = TRY(read_boolean(*v, join_key(key_path, "force")));
  return {};
}

Table limits_table(const std::map<std::string, std::uint64_t>& limits) {
  Table table;
  for (const auto& [kind, bytes] : limits) table.set(kind, static_cast<std::int64_t>(bytes));
  return table;
}

}  // namespace

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Off: return "off";
    case LogLevel::Critical: return "critical";
    case LogLevel::Normal: return "normal";
    case LogLevel::Debug: return "debug";
  }
  return "critical";
}

WebSettings default_web_settings(std::string ident) {
  WebSettings settings;
  settings.workers = available_processors();
  // Limits are in bytes: form 32 KiB is 32768 and data-form 2 MiB is 2097152.
  settings.limits = {{"form", 32 * kKiB},  {"data-form", 2 * kMiB}, {"file", 1 * kMiB},   {"string", 8 * kKiB},
                     {"bytes", 8 * kKiB}, {"json", 1 * kMiB},      {"msgpack", 1 * kMiB}};
  settings.ident = std::move(ident);
  settings.temp_dir = system_temp_dir();
  return settings;
}

Table server_defaults(std::string ident) {
  // Each default goes under the key read_web_settings looks up, with integers widened to int64 and
  // the log level written as its name.
  WebSettings settings = default_web_settings(std::move(ident));
  Table table;
  table.set("address", settings.address);
  table.set("port", std::int64_t{settings.port});
  table.set("workers", static_cast<std::int64_t>(settings.workers));
  table.set("keep_alive", std::int64_t{settings.keep_alive});
  table.set("limits", limits_table(settings.limits));
  table.set("ident", *settings.ident);
  table.set("temp_dir", settings.temp_dir);
  table.set("log_level", std::string(log_level_name(settings.log_level)));
  table.set("cli_colors", settings.cli_colors);
  Table shutdown;
  shutdown.set("ctrlc", settings.shutdown.ctrlc);
  Array signals;
  for (const std::string& name : settings.shutdown.signals) signals.emplace_back(name);
  shutdown.set("signals", std::move(signals));
  shutdown.set("grace", std::int64_t{settings.shutdown.grace});
  shutdown.set("mercy", std::int64_t{settings.shutdown.mercy});
  shutdown.set("force", settings.shutdown.force);
  table.set("shutdown", std::move(shutdown));
  return table;
}

Expected<WebSettings, ConfigError> read_web_settings(const View& view) {
  WebSettings settings = default_web_settings("");
  // Without an ident key the result has no ident; the empty argument above is never kept.
  settings.ident.reset();
  const Table& root = view.root;
  if (const Value* v = root.find("address")) {
    settings.address = TRY(read_string(*v, "address"));
    // The value is read as a string first, so a non-string fails as a wrong type before the
    // address check.
    if (!is_ip_address(settings.address)) return Unexpected(invalid_value_at(*v, "address", "an IP address"));
  }
  if (const Value* v = root.find("port"))
    settings.port = static_cast<std::uint16_t>(TRY(read_unsigned(*v, "port", 65535)));
  if (const Value* v = root.find("workers")) settings.workers = TRY(read_unsigned(*v, "workers"));
  if (const Value* v = root.find("keep_alive"))
    settings.keep_alive =
        static_cast<std::uint32_t>(TRY(read_unsigned(*v, "keep_alive", std::numeric_limits<std::uint32_t>::max())));
  if (const Value* v = root.find("limits")) {
    const Table* limits = TRY(read_table(*v, "limits"));
    // Entries merge into the default map. limits = {json = 2097152} changes only json and keeps
    // the other defaults, and a new kind is added.
    for (const auto& [kind, bytes] : *limits) settings.limits[kind] = TRY(read_unsigned(bytes, join_key("limits", kind)));
  }
  if (const Value* v = root.find("tls")) settings.tls = TRY(read_tls(view, *v, "tls"));
  if (const Value* v = root.find("ident")) settings.ident = TRY(read_ident(*v, "ident"));
  if (const Value* v = root.find("temp_dir")) settings.temp_dir = TRY(read_string(*v, "temp_dir"));
  if (const Value* v = root.find("log_level")) settings.log_level = TRY(read_log_level(*v, "log_level"));
  if (const Value* v = root.find("cli_colors")) settings.cli_colors = TRY(read_boolean(*v, "cli_colors"));
  // read_shutdown fills settings.shutdown in place, so shutdown keys it does not find keep their
  // defaults.
  if (const Value* v = root.find("shutdown")) TRY(read_shutdown(*v, "shutdown", settings.shutdown));
  return settings;
}

}  // namespace platform::config
