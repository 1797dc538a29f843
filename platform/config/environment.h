// The process environment as the configuration sees it: variables as raw
// bytes in the order the environment holds them, and the choice of the profile from a variable whose name is
// matched loosely. Functions take the variables as a parameter so that they
// can be tested without touching the real environment.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::config {

// One variable, name and value as the bytes the environment holds.
struct EnvVar {
  std::string name;
  std::string value;
};

// The process's variables, in the environment's order. An entry without "="
// (after its first byte) is skipped.
std::vector<EnvVar> read_environment();

// `bytes` with everything outside printable ASCII written as \xNN, for
// messages that must show bytes that are not text.
std::string escaped_bytes(std::string_view bytes);

// The profile named by the first variable whose name, read as UTF-8 with
// each ill-formed piece replaced by U+FFFD, equals `variable` when ASCII
// letter case and surrounding Unicode white space are ignored: its value,
// read the same way.
// `fallback` when there is none. Never fails.
std::string select_profile_name(std::span<const EnvVar> env, std::string_view variable,
                                std::string_view fallback);

}  // namespace platform::config
