// The web server's own settings, read from the top level of a merged view.
//
// Keys, kinds and built-in defaults (the defaults form the lowest layer of
// the configuration, profile `default`, see server_defaults()):
//   address     IP address text (IPv4 or IPv6)           "127.0.0.1"
//   port        integer 0..65535                          8000
//   workers     unsigned integer                          processors available
//   keep_alive  unsigned 32-bit integer, seconds; 0 off   5
//   limits      table: data kind -> unsigned byte count   form 32 KiB, data-form 2 MiB,
//                                                         file 1 MiB, string 8 KiB,
//                                                         bytes 8 KiB, json 1 MiB,
//                                                         msgpack 1 MiB
//   tls         table with strings `certs` and `key`      none
//   ident       string, or false for no Server header     the framework's identity
//   temp_dir    string (a path)                           the system's temporary directory
//   log_level   "off" | "critical" | "normal" | "debug"   "critical"
//   cli_colors  boolean                                   true
//   shutdown    table: ctrlc boolean, signals array of    ctrlc true, signals ["term"],
//               names, grace and mercy unsigned 32-bit    grace 2, mercy 3, force true
//               seconds, force boolean
// Keys the server does not know are ignored. Reading fails on the first bad
// setting with a ConfigError; the server reads these settings only when it is
// launched, so a bad one stops the process only at that point.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/config/config_error.h"
#include "platform/config/layered_config.h"
#include "platform/config/value.h"
#include "platform/core/expected.h"

namespace platform::config {

// How much the server logs on standard output.
enum class LogLevel {
  Off,       // nothing
  Critical,  // errors and warnings
  Normal,    // and information lines
  Debug,     // everything
};

std::string_view log_level_name(LogLevel level);

// Paths of a TLS certificate chain and its private key. Read and kept; the
// server speaks plain HTTP regardless.
struct TlsSettings {
  std::string certs;
  std::string key;
};

// Names accepted in `shutdown.signals`.
inline constexpr std::string_view kShutdownSignalNames[] = {"alrm", "chld", "hup", "int",  "io",
                                                            "pipe", "quit", "term", "usr1", "usr2"};

// Graceful stop: which events trigger it and how long connections get.
struct ShutdownSettings {
  bool ctrlc = true;                           // stop on Ctrl-C (the interrupt signal)
  std::vector<std::string> signals = {"term"};  // further signals that stop, by name, each once
  std::uint32_t grace = 2;                     // seconds for running requests to finish
  std::uint32_t mercy = 3;                     // further seconds for connections to close
  bool force = true;                           // close what is still open after both periods
};

struct WebSettings {
  std::string address = "127.0.0.1";  // IP address to listen on, as written (validated)
  std::uint16_t port = 8000;          // TCP port; 0 lets the system choose
  // Worker count as configured; informative only, since the runtime's threads
  // are fixed before the configuration is read.
  std::uint64_t workers = 1;
  std::uint32_t keep_alive = 5;  // HTTP keep-alive seconds; 0 switches keep-alive off
  // Request body limits in bytes, by data kind ("form", "json", ...).
  std::map<std::string, std::uint64_t> limits;
  std::optional<TlsSettings> tls;   // present when configured; not used to serve
  std::optional<std::string> ident;  // Server header value; absent sends none
  std::string temp_dir;              // directory for temporary files; used by no route
  LogLevel log_level = LogLevel::Critical;
  bool cli_colors = true;  // colour the log when standard output is a terminal
  ShutdownSettings shutdown;
};

// The built-in server settings with the given Server identity: the workers
// count is the number of processors available to the process and temp_dir the
// system's temporary directory.
WebSettings default_web_settings(std::string ident);

// The same settings as a table of TOML-like values, the configuration's lowest
// layer (add it with LayeredConfig::add_defaults(kDefaultProfile, ...)).
Table server_defaults(std::string ident);

// Reads the server settings from the top level of `view`. Keys that `view`
// lacks keep the values of default_web_settings("") (so `ident` absent from
// every layer sends no Server header).
Expected<WebSettings, ConfigError> read_web_settings(const View& view);

}  // namespace platform::config
