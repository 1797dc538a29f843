/*
 * Supplies the defaults that ServerSettings fields start from, and turns a filled record into
 * launch output: problem lines, deprecation warnings and the settings log. validate() collects
 * every problem rather than stopping at the first. signal_names() and signal_number() read the
 * same table, so the names listed and the names accepted always agree. No function here keeps
 * state between calls.
 */
#include "platform/web/settings.h"

#include <arpa/inet.h>
#include <sched.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/text/ascii.h"

namespace platform::web {

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

// The order of this table is the order signal_names() returns, and a shutdown signal name missing
// from it fails validate().
constexpr std::pair<std::string_view, int> kSignalNames[] = {
    {"alrm", SIGALRM}, {"chld", SIGCHLD}, {"hup", SIGHUP},  {"int", SIGINT},   {"io", SIGIO},
    {"pipe", SIGPIPE}, {"quit", SIGQUIT}, {"term", SIGTERM}, {"usr1", SIGUSR1}, {"usr2", SIGUSR2},
};

}  // namespace

std::int64_t ServerSettings::default_worker_count() {
  cpu_set_t set;
  // Pid 0 asks for the calling thread's affinity mask. This counts only the processors this
  // process may run on, which can be fewer than hardware_concurrency() reports.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  unsigned count = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown, so the result is never below 1.
  return count == 0 ? 1 : static_cast<std::int64_t>(count);
}

std::map<std::string, std::uint64_t> ServerSettings::default_limits() {
  // Sizes are in bytes. For example, "data-form" is 2 * 1048576 = 2097152 and "form" is 32 * 1024
  // = 32768.
  return {{"form", 32 * kKiB}, {"data-form", 2 * kMiB}, {"file", 1 * kMiB}, {"string", 8 * kKiB},
          {"bytes", 8 * kKiB}, {"json", 1 * kMiB},      {"msgpack", 1 * kMiB}};
}

std::string ServerSettings::default_temp_dir() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::temp_directory_path(error);
  // If the system temp directory cannot be found, "/tmp" is used instead and the error is not
  // reported.
  return error ? std::string("/tmp") : path.string();
}

bool is_ip_address(const std::string& text) {
  // The buffer is sized for an IPv6 address, which also holds an IPv4 one. inet_pton returns 1
  // only for a valid literal, so "::1" fails the IPv4 parse and passes the IPv6 one, while a host
  // name such as "localhost" fails both.
  unsigned char buffer[sizeof(struct in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

std::vector<std::string_view> signal_names() {
  std::vector<std::string_view> names;
  for (const auto& entry : kSignalNames) names.push_back(entry.first);
  return names;
}

std::optional<int> signal_number(std::string_view name) {
  for (const auto& [text, number] : kSignalNames) {
    if (text == name) return number;
  }
  return std::nullopt;
}

std::vector<std::string> validate(const ServerSettings& s) {
  // The loader's problems come first, so they print ahead of the range checks.
  std::vector<std::string> problems = s.problems;
  if (!is_ip_address(s.address)) problems.push_back("`address`: \"" + s.address + "\" is not an IP address");
  if (s.port < 0 || s.port > 65535) {
    problems.push_back("`port`: " + std::to_string(s.port) + " is not a port number (0 to 65535)");
  }
  if (s.workers < 0) problems.push_back("`workers`: " + std::to_string(s.workers) + " is negative");
  // The upper bound is the uint32 maximum, so 4294967296 is rejected just like -1.
  if (s.keep_alive < 0 || s.keep_alive > std::numeric_limits<std::uint32_t>::max()) {
    problems.push_back("`keep_alive`: " + std::to_string(s.keep_alive) + " is out of range");
  }
  if (s.shutdown.grace < 0 || s.shutdown.grace > std::numeric_limits<std::uint32_t>::max()) {
    problems.push_back("`shutdown.grace`: " + std::to_string(s.shutdown.grace) + " is out of range");
  }
  if (s.shutdown.mercy < 0 || s.shutdown.mercy > std::numeric_limits<std::uint32_t>::max()) {
    problems.push_back("`shutdown.mercy`: " + std::to_string(s.shutdown.mercy) + " is out of range");
  }
  for (const std::string& name : s.shutdown.signals) {
    // Each unknown name adds its own line, so a name listed twice is reported twice.
    if (!signal_number(name)) problems.push_back("`shutdown.signals`: unknown signal \"" + name + "\"");
  }
  return problems;
}

std::vector<std::string> deprecation_warnings(const ServerSettings& s) {
  std::vector<std::string> lines;
  for (const DeprecatedKey& found : s.deprecated_keys) {
    // Only "env" and "log" have a replacement, and any other deprecated key yields no warning.
    std::string_view replacement = found.key == "env" ? "profile" : found.key == "log" ? "log_level" : "";
    if (replacement.empty()) continue;
    lines.push_back("found value for deprecated config key `" + found.key + "`");
    lines.push_back("   >> in " + found.location);
    lines.push_back("   >> key has been by replaced by `" + std::string(replacement) + "`");
  }
  std::vector<std::string> names = s.profile_names;
  // The sort is by bytes, so uppercase sorts before lowercase. With profiles "prod", "dev" and
  // "Development", the first match for "dev" is "Development", and each prefix gives at most one
  // warning group.
  std::sort(names.begin(), names.end());
  for (const auto& [prefix, replacement] :
       {std::pair<std::string_view, std::string_view>{"dev", "debug"}, {"prod", "release"}}) {
    std::string_view wanted = prefix;  // clang 14 lambdas cannot capture structured bindings
    auto it = std::find_if(names.begin(), names.end(),
                           [&](const std::string& n) { return text::starts_with_ignoring_ascii_case(n, wanted); });
    if (it == names.end()) continue;
    lines.push_back("found set deprecated profile `" + *it + "`");
    lines.push_back("   >> profile was replaced by `" + std::string(replacement) + "`");
  }
  return lines;
}

std::vector<std::string> describe(const ServerSettings& s) {
  std::vector<std::string> lines;
  lines.push_back("Configured for " + s.profile + ".");
  lines.push_back("   >> address: " + s.address);
  lines.push_back("   >> port: " + std::to_string(s.port));
  lines.push_back("   >> workers: " + std::to_string(s.workers));
  // A keep_alive of 0 is shown as "disabled"; any other value is shown in seconds, such as "5s".
  lines.push_back("   >> keep-alive: " + (s.keep_alive == 0 ? std::string("disabled") : std::to_string(s.keep_alive) + "s"));
  std::string limits;
  // A std::map iterates in key order, so limits print alphabetically, starting "bytes = 8192B,
  // data-form = 2097152B". An empty map leaves nothing after "limits: ".
  for (const auto& [kind, bytes] : s.limits) {
    limits += (limits.empty() ? "" : ", ") + kind + " = " + std::to_string(bytes) + "B";
  }
  lines.push_back("   >> limits: " + limits);
  lines.push_back("   >> tls: " + std::string(s.tls ? "configured, not used (plain HTTP)" : "disabled"));
  lines.push_back("   >> ident: " + (s.ident ? *s.ident : std::string("disabled")));
  lines.push_back("   >> temp dir: " + s.temp_dir);
  lines.push_back("   >> log level: " + std::string(log_level_name(s.log_level)));
  lines.push_back("   >> cli colors: " + std::string(s.cli_colors ? "true" : "false"));
  std::string signals;
  for (const std::string& name : s.shutdown.signals) signals += (signals.empty() ? "" : ", ") + name;
  lines.push_back("   >> shutdown: ctrlc = " + std::string(s.shutdown.ctrlc ? "true" : "false") + ", signals = [" +
                  signals + "], grace = " + std::to_string(s.shutdown.grace) + "s, mercy = " +
                  std::to_string(s.shutdown.mercy) + "s, force = " + (s.shutdown.force ? "true" : "false"));
  return lines;
}

}  // namespace platform::web
