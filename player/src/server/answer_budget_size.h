// How large the server's answer budget is (see platform/web/answer_budget.h):
// the memory that answers in flight may hold at once.
//
// A third of the memory the process may use, at least 64 MiB and at most
// 2 GiB: the rest is the loaded archive, the stores' caches, and the
// allocator's and threads' own. The memory the process may use is the least
// of the machine's physical memory, the control group's memory limit
// (cgroup v2 memory.max) and the address-space limit (RLIMIT_AS), where
// each is known. The environment variable TOVREL_ANSWER_BUDGET, a number of
// bytes, sets the budget instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/config/environment.h"

namespace tovrel::player {

inline constexpr std::string_view kAnswerBudgetVariable = "TOVREL_ANSWER_BUDGET";
inline constexpr std::uint64_t kLeastAnswerBudget = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kMostAnswerBudget = std::uint64_t{2} << 30;

// The budget for a process that may use `usable` bytes (unknown: the most).
std::uint64_t answer_budget_for(std::optional<std::uint64_t> usable);

// The budget of this process: TOVREL_ANSWER_BUDGET when it holds a number,
// else answer_budget_for() the memory it may use.
std::uint64_t answer_budget_bytes(const std::vector<platform::config::EnvVar>& environment);

// The largest answer that counts as small: 1 MiB, or a sixteenth of a
// smaller budget.
std::uint64_t small_answer(std::uint64_t budget);
// The part of the budget that only small answers may use: an eighth, room
// for hundreds of the largest small answers and many thousands of the usual
// ones (a team is a few KiB), while large answers keep the rest.
std::uint64_t small_answer_room(std::uint64_t budget);

}  // namespace tovrel::player
