// The server's own log, on standard output, filtered by the configured level:
//   off       nothing
//   critical  errors and warnings
//   normal    also information lines
//   debug     everything
// Each line is written in one piece, so lines of concurrent requests never
// interleave. Colours are used only when enabled and standard output is a
// terminal. A line may quote a client (a query value in a warning, a cause
// that names one), so every line is written through escape_for_log() with
// kLogLineLimit (log_text.h): it stays one line, holds no terminal control,
// and is at most 4 KiB long (plus the note of what was cut).
//
// Handler failures are not part of this log: their cause always goes to
// standard error (print_failure).
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

namespace platform::web {

enum class LogLevel { Off, Critical, Normal, Debug };

// "off", "critical", "normal" or "debug", exactly; nullopt for other words.
std::optional<LogLevel> parse_log_level(std::string_view word);
std::string_view log_level_name(LogLevel level);

class Logger {
 public:
  enum class Severity { Error, Warning, Info, Debug };

  Logger(LogLevel level, bool cli_colors);

  bool admits(Severity severity) const;
  void error(std::string_view line) const { write(Severity::Error, line); }
  void warn(std::string_view line) const { write(Severity::Warning, line); }
  void info(std::string_view line) const { write(Severity::Info, line); }
  void debug(std::string_view line) const { write(Severity::Debug, line); }

  void write(Severity severity, std::string_view line) const;

 private:
  LogLevel level_;
  bool colors_;
};

// Writes one line to standard error in one piece (the parts one after the
// other), escaped and cut like the log's lines. Never throws: without memory
// for the line it writes a fixed one.
void print_failure(std::string_view line);
void print_failure(std::initializer_list<std::string_view> parts);

}  // namespace platform::web
