/*
 * Measures the memory the process may use from three sources and takes the least known one. Each
 * source gives nullopt when it cannot tell, and least() ignores unknowns. The budget is derived
 * from that figure, unless the environment names a number of bytes.
 */
#include "player/src/server/answer_budget_size.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/web/form.h"

namespace tovrel::player {
namespace {

constexpr const char* kCgroupMemoryLimit = "/sys/fs/cgroup/memory.max";

std::optional<std::uint64_t> physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // sysconf returns -1 on failure or when the value is not known.
  if (pages <= 0 || page_size <= 0) return std::nullopt;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
}

// "max" or a number of bytes.
std::optional<std::uint64_t> cgroup_limit() {
  std::ifstream file(kCgroupMemoryLimit);
  std::string text;
  // A missing file yields nullopt. The word "max" does not parse as an integer, so "no limit" also
  // yields nullopt.
  if (!(file >> text)) return std::nullopt;
  auto bytes = platform::web::parse_integer<std::uint64_t>(text);
  if (!bytes) return std::nullopt;
  return *bytes;
}

std::optional<std::uint64_t> address_space_limit() {
  rlimit limit{};
  // An unlimited address space counts as unknown.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::optional<std::uint64_t> least(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

std::uint64_t answer_budget_for(std::optional<std::uint64_t> usable) {
  if (!usable) return kMostAnswerBudget;
  // For example, 600 MiB usable gives 200 MiB. 100 MiB gives about 33 MiB, raised to 64 MiB. 9e9
  // bytes gives 3e9, capped at 2 GiB.
  return std::clamp<std::uint64_t>(*usable / 3, kLeastAnswerBudget, kMostAnswerBudget);
}

// A 2 GiB budget / 16 is 128 MiB, so 1 MiB applies; a budget of 200000 gives 12500.
std::uint64_t small_answer(std::uint64_t budget) { return std::min<std::uint64_t>(std::uint64_t{1} << 20, budget / 16); }

std::uint64_t small_answer_room(std::uint64_t budget) { return budget / 8; }

std::uint64_t answer_budget_bytes(const std::vector<platform::config::EnvVar>& environment) {
  for (const platform::config::EnvVar& variable : environment) {
    if (variable.name != kAnswerBudgetVariable) continue;
    // The first entry with this name that parses wins. An unparsable one is skipped, and later
    // entries of the same name are still tried.
    if (auto bytes = platform::web::parse_integer<std::uint64_t>(variable.value)) return *bytes;
  }
  return answer_budget_for(least(least(physical_memory(), cgroup_limit()), address_space_limit()));
}

}  // namespace tovrel::player
