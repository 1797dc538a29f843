// What a read-only program may not change on disk, seen from outside it:
// the entries of a directory tree with their sizes and modification times,
// and the files that a running process holds open for writing.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testing_faults {

struct EntryState {
  std::filesystem::file_type type = std::filesystem::file_type::none;
  std::uintmax_t size = 0;  // 0 for anything but a regular file
  std::int64_t modified_ns = 0;
  bool operator==(const EntryState&) const = default;
};

// Every entry under `root` (not following links), keyed by its path
// relative to `root`; the entries named in `ignored` are left out.
using TreeSnapshot = std::map<std::string, EntryState>;
TreeSnapshot snapshot_tree(const std::string& root, const std::vector<std::string>& ignored = {});

// Lines describing how `after` differs from `before`: entries added,
// removed or changed. Empty when they are equal.
std::vector<std::string> tree_changes(const TreeSnapshot& before, const TreeSnapshot& after);

// The paths of the files, directories included, that process `pid` holds
// open for writing, read from /proc; the files of its standard streams
// (descriptors 0 to 2, under whatever descriptor), sockets, pipes, devices
// and other kernel objects are not counted.
std::vector<std::string> files_open_for_writing(pid_t pid);

// Those of them that `parent` does not hold open for writing itself: what
// `pid` opened, rather than inherited from the process that started it.
std::vector<std::string> files_opened_for_writing(pid_t pid, pid_t parent);

}  // namespace testing_faults
