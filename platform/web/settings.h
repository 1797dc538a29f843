// The web server's own settings, as a plain record that the configuration
// loader fills from the selected profile. Every field starts at its default;
// these defaults are the only ones (the loader's lowest layer is made from
// them).
//
//   address     IP address (v4 or v6) to listen on          127.0.0.1
//   port        TCP port, 0 to 65535 (0: any free port)     8000
//   workers     read and checked, but the number of worker threads is fixed
//               by the runtime before the settings are read  processors
//                                                            available
//   keep_alive  seconds an idle connection is kept; 0: off   5
//   write_timeout  time to write one answer, then the       30 s
//               connection closes; not read from the configuration
//               (tests shorten it)
//   limits      body size limits by data kind, in bytes      see kDefaultLimits
//   tls         read, but the server always speaks plain HTTP
//   ident       the Server header of every answer; nullopt sends none
//   temp_dir    used by no route                             the OS temp dir
//   log_level   see log.h                                    critical
//   cli_colors  colours in the log, on a terminal only       true
//   shutdown    ctrlc, signals, grace, mercy, force          see ShutdownSettings
//
// Integer fields are wide so that a loader can pass what it read and leave
// the range check to validate(). A loader that cannot read a setting at all
// (a port given as text, an unknown log level word) records one line in
// `problems`; launch then fails with "aborting due to invalid configuration"
// after printing every problem, so a bad setting stops the start-up only at
// launch.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/log.h"

namespace platform::web {

inline constexpr std::string_view kDefaultIdent = "Tovrel";

struct ShutdownSettings {
  bool ctrlc = true;                          // stop on SIGINT
  std::vector<std::string> signals{"term"};   // names, see signal_number()
  std::int64_t grace = 2;                     // seconds for running requests
  std::int64_t mercy = 3;                     // further seconds to close connections
  bool force = true;                          // close remaining connections after them
};

struct TlsSettings {
  std::string certs;
  std::string key;
};

// A key that has no effect any more, found in the configuration: `env`
// (replaced by the profile) or `log` (replaced by `log_level`).
struct DeprecatedKey {
  std::string key;
  std::string location;  // where it was found, e.g. "profile `default` of /srv/Tovrel.toml"
};

struct ServerSettings {
  std::string address = "127.0.0.1";
  std::int64_t port = 8000;
  std::int64_t workers = default_worker_count();
  std::int64_t keep_alive = 5;
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
  std::map<std::string, std::uint64_t> limits = default_limits();
  std::optional<TlsSettings> tls;
  std::optional<std::string> ident = std::string(kDefaultIdent);
  std::string temp_dir = default_temp_dir();
  LogLevel log_level = LogLevel::Critical;
  bool cli_colors = true;
  ShutdownSettings shutdown;
  // The answer budget (answer_budget.h): not read from the configuration;
  // the program sets what its machine allows.
  std::uint64_t answer_budget = std::uint64_t{1} << 30;
  std::uint64_t small_answer = std::uint64_t{1} << 20;
  std::uint64_t small_answer_room = std::uint64_t{1} << 27;

  // Filled by the configuration loader; reported at launch.
  std::string profile = "default";              // the selected profile, for the settings log
  std::vector<std::string> problems;            // settings that could not be read
  std::vector<DeprecatedKey> deprecated_keys;   // `env` and `log` where found
  std::vector<std::string> profile_names;       // every profile of the configuration

  // The processors this process may run on (its CPU affinity), at least 1.
  static std::int64_t default_worker_count();
  static std::map<std::string, std::uint64_t> default_limits();
  static std::string default_temp_dir();
};

// Whether `text` is an IPv4 or IPv6 address as written in `address`.
bool is_ip_address(const std::string& text);

// The names of the shutdown signals, in this order: "alrm", "chld", "hup",
// "int", "io", "pipe", "quit", "term", "usr1", "usr2".
std::vector<std::string_view> signal_names();

// The signal number of a shutdown signal name (one of signal_names()).
std::optional<int> signal_number(std::string_view name);

// Every problem of the settings, one line each: the loader's problems, then
// the fields out of range or not understood. Empty when the settings are
// usable.
std::vector<std::string> validate(const ServerSettings& settings);

// The warnings about obsolete settings, each a group of lines printed at
// warning level at launch:
//   found value for deprecated config key `env`
//      >> in <location>
//      >> key has been by replaced by `profile`
// and, for the first profile in name order whose name starts with "dev"
// (ASCII case ignored), and likewise for "prod" with `release`:
//   found set deprecated profile `development`
//      >> profile was replaced by `debug`
std::vector<std::string> deprecation_warnings(const ServerSettings& settings);

// The settings as lines for the log at information level.
std::vector<std::string> describe(const ServerSettings& settings);

}  // namespace platform::web
