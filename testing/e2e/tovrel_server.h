// End-to-end harness: runs the real `tovrel` program as a child process in a
// scratch application directory, the way an operator would, and talks HTTP
// to it over loopback.
//
//   TovrelServer server;                           // scratch app directory
//   write_small_archive(server.app_dir(), {});     // tapes/, site/, ...
//   server.write_config(config_text(server, {}));  // Tovrel.toml
//   ASSERT_TRUE(server.start());                   // waits until it answers
//   auto answer = server.get("/tovrel/database/coffee");
//   ProcessExit exit = server.stop();              // SIGTERM, then reaped
//
// The child starts in the app directory with APPDIR pointing at it (unless a
// test removes it) and with the harness process's environment, minus any
// APPDIR or TOVREL_PROFILE of its own. Its standard output and standard error
// go to files in the scratch directory, so they are not terminals (no colours
// in the framework's log) and can be read at any time.
//
// Ports: the configuration text may contain "{port}", replaced at start() by
// a loopback port that was free a moment before; when another process takes
// that port in between and the server reports a bind failure, start() tries
// again with another port.
#pragma once

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/testing/http_client.h"
#include "testing/common/temp_folder.h"

namespace testing_e2e {

// The path of the built program, from the build.
std::string tovrel_executable();

// A loopback port that nothing listened on when it was asked for.
std::uint16_t free_loopback_port();

struct ProcessExit {
  bool exited = false;  // ended by exit() with `status`; otherwise by `signal`
  int status = -1;
  int signal = 0;
};

class TovrelServer {
 public:
  TovrelServer();
  ~TovrelServer();
  TovrelServer(const TovrelServer&) = delete;
  TovrelServer& operator=(const TovrelServer&) = delete;

  // The scratch directory (removed with everything in it at the end), and
  // the application directory inside it, where Tovrel.toml goes.
  const std::string& scratch_dir() const { return scratch_.path(); }
  const std::string& app_dir() const { return app_; }

  // The text of <app_dir>/Tovrel.toml; "{port}" stands for the port.
  void write_config(std::string toml);
  // Leaves the application directory without Tovrel.toml.
  void remove_config();
  // Sets (or, with nullopt, removes) a variable of the child's environment.
  // APPDIR is set to app_dir() unless changed here.
  void set_env(const std::string& name, std::optional<std::string> value);
  // Copies the built program to `directory` (created when missing) and runs
  // that copy; returns its path.
  std::string copy_executable_to(const std::string& directory);
  // Gives the child, as standard output, a pipe whose reading end is
  // already closed, so every write to it fails.
  void use_closed_stdout() { closed_stdout_ = true; }
  // The child's starting working directory (app_dir() by default).
  void set_working_directory(std::string directory) { working_directory_ = std::move(directory); }

  // Starts the program and waits until its port accepts connections: true
  // then; false when the program ended first or did not
  // answer within `timeout`.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Starts the program and waits for it to end by itself (a start-up
  // failure); nullopt when it still runs after `timeout` (it is then killed).
  std::optional<ProcessExit> run_to_exit(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  std::uint16_t port() const { return port_; }
  // The process id of the running program; -1 when none runs.
  pid_t pid() const { return pid_; }
  bool running();

  // Sends `signal` and waits for the program to end; a program that
  // outlives `timeout` is killed, and the result then shows SIGKILL.
  ProcessExit stop(int signal = SIGTERM, std::chrono::milliseconds timeout = std::chrono::seconds(20));

  // Everything the program wrote so far.
  std::string stdout_text() const;
  std::string stderr_text() const;

  // One request on a fresh connection.
  platform::web::testing::HttpResponse get(std::string_view target, const std::vector<std::string>& headers = {});
  platform::web::testing::HttpResponse request(std::string_view method, std::string_view target,
                                               const std::vector<std::string>& headers = {});

 private:
  bool spawn();
  std::optional<ProcessExit> poll_exit();
  std::optional<ProcessExit> wait_exit(std::chrono::milliseconds timeout);
  void kill_and_reap();

  testing_tools::TempFolder scratch_{"tovrel-e2e"};
  std::string app_;
  std::string executable_;
  std::string working_directory_;
  std::string config_;
  bool has_config_ = false;
  bool closed_stdout_ = false;
  std::map<std::string, std::optional<std::string>> env_changes_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  std::optional<ProcessExit> exit_;
};

}  // namespace testing_e2e
