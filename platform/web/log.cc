/*
 * Maps level words to LogLevel and back, filters the server's lines to standard output, and writes
 * failure lines to standard error. Each line is escaped and cut by escape_for_log, assembled into
 * one string with its optional colour codes and newline, and handed to a single fwrite followed by
 * fflush.
 */
#include "platform/web/log.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/web/log_text.h"

namespace platform::web {

std::optional<LogLevel> parse_log_level(std::string_view word) {
  if (word == "off") return LogLevel::Off;
  if (word == "critical") return LogLevel::Critical;
  if (word == "normal") return LogLevel::Normal;
  if (word == "debug") return LogLevel::Debug;
  return std::nullopt;
}

std::string_view log_level_name(LogLevel level) {
  switch (level) {
    case LogLevel::Off: return "off";
    case LogLevel::Critical: return "critical";
    case LogLevel::Normal: return "normal";
    case LogLevel::Debug: return "debug";
  }
  // Reached only for a level outside the enumeration.
  return "critical";
}

// Colours need both the flag and a terminal on standard output, so output sent to a pipe or file
// carries no escape codes.
Logger::Logger(LogLevel level, bool cli_colors) : level_(level), colors_(cli_colors && isatty(STDOUT_FILENO) == 1) {}

bool Logger::admits(Severity severity) const {
  switch (level_) {
    case LogLevel::Off: return false;
    case LogLevel::Critical: return severity == Severity::Error || severity == Severity::Warning;
    case LogLevel::Normal: return severity != Severity::Debug;
    case LogLevel::Debug: return true;
  }
  return false;
}

void Logger::write(Severity severity, std::string_view line) const {
  if (!admits(severity)) return;
  const std::string safe = escape_for_log(line, kLogLineLimit);
  std::string text;
  // The extra 16 bytes cover a colour prefix, the reset and the newline, so the appends below need
  // not grow the string.
  text.reserve(safe.size() + 16);
  const char* color = nullptr;
  if (colors_) {
    if (severity == Severity::Error) color = "\x1b[31m";
    if (severity == Severity::Warning) color = "\x1b[33m";
  }
  if (color != nullptr) text += color;
  text += safe;
  if (color != nullptr) text += "\x1b[0m";
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Forwards to the list form, so both share its handling of allocation failure.
void print_failure(std::string_view line) { print_failure({line}); }

void print_failure(std::initializer_list<std::string_view> parts) {
  try {
    std::string line;
    for (std::string_view part : parts) line.append(part);
    std::string text = escape_for_log(line, kLogLineLimit);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // No memory for the line: a fixed one, written without allocating, so
    // that reporting a failure never ends the program.
    constexpr std::string_view kNoMemory = "a failure could not be reported: out of memory\n";
    std::fwrite(kNoMemory.data(), 1, kNoMemory.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace platform::web
