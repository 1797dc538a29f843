/*
 * Takes outside views of disk state for tests: a snapshot of a directory tree's entries, a textual
 * diff between two snapshots, and the files a process holds open for writing, read from /proc.
 * files_opened_for_writing compares two of those lists to leave only what a process opened itself.
 */
#include "testing/faults/disk_watch.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testing_faults {

namespace fs = std::filesystem;

TreeSnapshot snapshot_tree(const std::string& root, const std::vector<std::string>& ignored) {
  TreeSnapshot snapshot;
  // The iterator does not descend into directory symlinks, and symlink_status describes the link
  // itself. Ignoring matches whole relative paths only, so an ignored directory's children are
  // still recorded.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (std::find(ignored.begin(), ignored.end(), relative) != ignored.end()) continue;
    EntryState state;
    state.type = entry.symlink_status().type();
    if (state.type == fs::file_type::regular) state.size = entry.file_size();
    state.modified_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            fs::last_write_time(entry.path()).time_since_epoch())
                            .count();
    snapshot[relative] = state;
  }
  return snapshot;
}

// Added and changed lines come out in path order, then removed ones. A change that differs only in
// time still prints sizes, e.g. "changed a.riv (size 10 -> 10)".
std::vector<std::string> tree_changes(const TreeSnapshot& before, const TreeSnapshot& after) {
  std::vector<std::string> changes;
  for (const auto& [path, state] : after) {
    auto was = before.find(path);
    if (was == before.end()) {
      changes.push_back("added " + path);
    } else if (!(was->second == state)) {
      changes.push_back("changed " + path + " (size " + std::to_string(was->second.size) + " -> " +
                        std::to_string(state.size) + ")");
    }
  }
  for (const auto& [path, state] : before) {
    if (after.count(path) == 0) changes.push_back("removed " + path);
  }
  return changes;
}

// Errors go to an error_code rather than throwing, so a vanished process yields an empty list; a
// standard stream whose link cannot be read is recorded as an empty path.
std::vector<std::string> files_open_for_writing(pid_t pid) {
  constexpr int kFirstOwnDescriptor = 3;
  const fs::path process = fs::path("/proc") / std::to_string(pid);
  std::vector<std::string> writable;
  std::error_code error;
  // The files behind the standard streams may also be open under other
  // descriptors (a parent that did not close its copies after dup2).
  std::vector<std::string> standard_streams;
  for (int descriptor = 0; descriptor < kFirstOwnDescriptor; ++descriptor) {
    standard_streams.push_back(fs::read_symlink(process / "fd" / std::to_string(descriptor), error).string());
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(process / "fd", error)) {
    const std::string name = entry.path().filename().string();
    // Descriptors 0 to 2 are the standard streams and are skipped outright; their targets are also
    // excluded below under any other descriptor.
    if (std::stoi(name) < kFirstOwnDescriptor) continue;
    const std::string target = fs::read_symlink(entry.path(), error).string();
    // Only paths name files; sockets, pipes and the like read "socket:[...]".
    if (error || target.empty() || target.front() != '/' || target.starts_with("/dev/")) continue;
    if (std::find(standard_streams.begin(), standard_streams.end(), target) != standard_streams.end()) continue;
    std::ifstream info(process / "fdinfo" / name);
    std::string line;
    while (std::getline(info, line)) {
      if (!line.starts_with("flags:")) continue;
      // The flags field is octal, e.g. "flags:\t0100002" gives access mode O_RDWR, which counts as
      // writable; only O_RDONLY entries are dropped.
      const int flags = std::stoi(line.substr(6), nullptr, 8);
      if ((flags & O_ACCMODE) != O_RDONLY) writable.push_back(target);
    }
  }
  return writable;
}

// Paths are compared as exact strings, so a file both processes hold for writing is removed even
// when pid opened it anew.
std::vector<std::string> files_opened_for_writing(pid_t pid, pid_t parent) {
  std::vector<std::string> opened = files_open_for_writing(pid);
  const std::vector<std::string> inherited = files_open_for_writing(parent);
  std::erase_if(opened, [&](const std::string& path) {
    return std::find(inherited.begin(), inherited.end(), path) != inherited.end();
  });
  return opened;
}

}  // namespace testing_faults
