/*
 * Runs the built program as a child process for end-to-end tests and lets a test drive it over
 * loopback HTTP. The setters only record state (configuration text, environment changes,
 * executable path, working directory, closed-stdout mode). spawn() turns that state into a
 * Tovrel.toml, an environment and redirected descriptors, then execs. start() and run_to_exit()
 * pick a port, spawn, and then either wait for the port to accept or wait for the child to end.
 * poll_exit(), wait_exit() and kill_and_reap() share pid_ (-1 once reaped) and exit_ (the last
 * result), so each child is reaped exactly once.
 */
#include "testing/e2e/tovrel_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/text/ascii.h"

// Declared so spawn() can copy the harness's own environment into the child's.
extern char** environ;

namespace testing_e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kPortPlaceholder = "{port}";
// Bounds the extra tries start() makes, and those tries happen only after a lost bind race.
constexpr int kPortAttempts = 5;
// Pause between connection probes while waiting for the child to listen.
constexpr auto kPollInterval = 20ms;

// A file the child has not created yet reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool is_removed_variable(std::string_view name) {
  // The program matches the profile variable loosely (letter case, blanks),
  // so any variable that could select a profile is left out.
  std::string blanks_removed;
  // For example, " tovrel_Profile" becomes "tovrel_Profile", which matches without regard to case;
  // APPDIR is matched only exactly.
  for (char c : name) {
    if (c != ' ' && c != '\t') blanks_removed.push_back(c);
  }
  return name == "APPDIR" || platform::text::equals_ignoring_ascii_case(blanks_removed, "TOVREL_PROFILE");
}

// True only when a loopback connection succeeds; the connection is closed at once.
bool port_accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// A signal-ended child keeps exited false and status -1, with the signal number in `signal`.
ProcessExit exit_of(int wait_status) {
  ProcessExit result;
  if (WIFEXITED(wait_status)) {
    result.exited = true;
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.signal = WTERMSIG(wait_status);
  }
  return result;
}

}  // namespace

std::string tovrel_executable() { return TOVREL_EXECUTABLE; }

// Binding to port 0 lets the kernel choose a free port. Closing the socket frees that port again,
// so another process may take it before the child binds; start() retries when that happens.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free loopback port: " + std::string(std::strerror(errno)));
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// Presetting APPDIR in env_changes_ makes spawn() both drop any inherited APPDIR and set it to the
// app folder; set_env("APPDIR", nullopt) removes it entirely.
TovrelServer::TovrelServer() : executable_(tovrel_executable()) {
  app_ = scratch_.make_folder("app");
  working_directory_ = app_;
  env_changes_["APPDIR"] = app_;
}

TovrelServer::~TovrelServer() {
  // The program goes before its folder does.
  kill_and_reap();
}

void TovrelServer::write_config(std::string toml) {
  config_ = std::move(toml);
  has_config_ = true;
}

// The file is deleted as well, because spawn() writes Tovrel.toml only when has_config_ is set and
// would otherwise leave a file from an earlier run.
void TovrelServer::remove_config() {
  config_.clear();
  has_config_ = false;
  std::error_code ignored;
  fs::remove(app_ + "/Tovrel.toml", ignored);
}

void TovrelServer::set_env(const std::string& name, std::optional<std::string> value) {
  env_changes_[name] = std::move(value);
}

// Later spawns run the copy, so the program's search through its own directories starts from
// `directory`.
std::string TovrelServer::copy_executable_to(const std::string& directory) {
  fs::create_directories(directory);
  const std::string copy = (fs::path(directory) / "tovrel").string();
  fs::copy_file(tovrel_executable(), copy, fs::copy_options::overwrite_existing);
  executable_ = copy;
  return copy;
}

bool TovrelServer::spawn() {
  // Cleared so poll_exit() reports this child's end, not a previous one's.
  exit_.reset();
  if (has_config_) {
    std::string text = config_;
    // Replaces every "{port}": with port 41234, "port = {port}" becomes "port = 41234". The digits
    // cannot contain the placeholder, so the search never loops.
    for (std::size_t at = text.find(kPortPlaceholder); at != std::string::npos; at = text.find(kPortPlaceholder, at)) {
      text.replace(at, kPortPlaceholder.size(), std::to_string(port_));
    }
    std::ofstream(app_ + "/Tovrel.toml", std::ios::binary | std::ios::trunc) << text;
  }

  // Everything the child needs is prepared before fork(): between fork() and
  // exec() only async-signal-safe calls are allowed.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    std::string_view name = variable.substr(0, variable.find('='));
    // Names in env_changes_ are skipped here so that each name appears at most once in the result.
    if (is_removed_variable(name) || env_changes_.count(std::string(name)) != 0) continue;
    environment.emplace_back(variable);
  }
  for (const auto& [name, value] : env_changes_) {
    // A nullopt value leaves the variable out entirely.
    if (value) environment.push_back(name + "=" + *value);
  }
  std::vector<char*> envp;
  // envp and argv point into strings of this frame; the child keeps its own copies of them up to
  // execve.
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = executable_;
  char* argv[] = {program.data(), nullptr};
  const std::string out_path = scratch_.file("stdout");
  const std::string err_path = scratch_.file("stderr");
  const std::string cwd = working_directory_;

  int broken_pipe[2] = {-1, -1};
  if (closed_stdout_) {
    // The read end is closed before fork, so no reader ever exists and every write the child makes
    // fails as a broken pipe. dup2 onto fd 1 gives the child a descriptor without close-on-exec.
    if (::pipe2(broken_pipe, O_CLOEXEC) != 0) return false;
    ::close(broken_pipe[0]);
  }

  pid_ = ::fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    int out = closed_stdout_ ? broken_pipe[1] : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Exit codes 126 (redirect or chdir failed) and 127 (execve failed) stay apart from the
    // program's own status 101.
    if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0) _exit(126);
    if (::chdir(cwd.c_str()) != 0) _exit(126);
    ::execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // The parent drops its copy so that only the child holds the write end.
  if (closed_stdout_) ::close(broken_pipe[1]);
  return true;
}

std::optional<ProcessExit> TovrelServer::poll_exit() {
  if (exit_) return exit_;
  if (pid_ <= 0) return std::nullopt;
  int status = 0;
  // With WNOHANG a running child returns 0, leaving exit_ empty. Setting pid_ to -1 after reaping
  // keeps later kill() calls off a reused pid.
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    exit_ = exit_of(status);
    pid_ = -1;
  }
  return exit_;
}

std::optional<ProcessExit> TovrelServer::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!poll_exit()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // Polls every 5 ms until the child ends or the deadline passes.
    std::this_thread::sleep_for(5ms);
  }
  return exit_;
}

void TovrelServer::kill_and_reap() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Blocking wait after SIGKILL, so exit_ records the kill.
  if (::waitpid(pid_, &status, 0) == pid_) exit_ = exit_of(status);
  pid_ = -1;
}

bool TovrelServer::start(std::chrono::milliseconds timeout) {
  // A retry only helps when the text contains "{port}"; a fixed port in the text would fail the
  // same way again.
  const bool placeholder = has_config_ && config_.find(kPortPlaceholder) != std::string::npos;
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    port_ = free_loopback_port();
    if (!spawn()) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Checked before probing, so a child that has ended is never mistaken for a listener that
      // happens to be on the port.
      if (poll_exit()) break;
      if (port_accepts(port_)) return true;
      if (std::chrono::steady_clock::now() >= deadline) {
        kill_and_reap();
        return false;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    // Another process took the port between our look and the bind.
    const bool bind_race = placeholder && exit_->exited && exit_->status == 101 &&
                           stderr_text().find("socket bind error") != std::string::npos;
    // Status 101 with "socket bind error" is the program's start-up failure for a taken port; any
    // other ending fails at once.
    if (!bind_race) return false;
  }
  return false;
}

std::optional<ProcessExit> TovrelServer::run_to_exit(std::chrono::milliseconds timeout) {
  // The port is chosen here too, so a "{port}" in the configuration still becomes a number.
  port_ = free_loopback_port();
  if (!spawn()) return std::nullopt;
  if (auto done = wait_exit(timeout)) return done;
  kill_and_reap();
  return std::nullopt;
}

// Also reaps a child that has just ended, through poll_exit().
bool TovrelServer::running() { return pid_ > 0 && !poll_exit(); }

ProcessExit TovrelServer::stop(int signal, std::chrono::milliseconds timeout) {
  // For a child that already ended, returns its recorded exit, or a default ProcessExit (status
  // -1) when none was recorded.
  if (!running()) return exit_.value_or(ProcessExit{});
  ::kill(pid_, signal);
  if (auto done = wait_exit(timeout)) return *done;
  kill_and_reap();
  return exit_.value_or(ProcessExit{});
}

std::string TovrelServer::stdout_text() const { return read_file(scratch_.file("stdout")); }
std::string TovrelServer::stderr_text() const { return read_file(scratch_.file("stderr")); }

platform::web::testing::HttpResponse TovrelServer::get(std::string_view target,
                                                       const std::vector<std::string>& headers) {
  return request("GET", target, headers);
}

platform::web::testing::HttpResponse TovrelServer::request(std::string_view method, std::string_view target,
                                                           const std::vector<std::string>& headers) {
  auto answer = platform::web::testing::http_request(port_, method, target, headers);
  if (!answer) {
    // Whatever the program said last explains a dropped connection best.
    std::string said = stderr_text();
    // Keeps only the last 4000 characters, prefixed by "...".
    if (said.size() > 4000) said = "..." + said.substr(said.size() - 4000);
    throw std::runtime_error(std::string(method) + " " + std::string(target) + ": " + answer.error() +
                             "\nthe program's standard error:\n" + said);
  }
  return std::move(answer).value();
}

}  // namespace testing_e2e
