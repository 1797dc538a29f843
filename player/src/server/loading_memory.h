// How the allocator takes memory from the system while the archive loads.
//
// Loading decodes many small values on every processor at once. jemalloc, as
// this program sets it up (retain:false, see jemalloc_settings.cc), maps each
// new run of small values with a mapping of its own: some two thousand
// mappings while the benchmark archive loads. Each one takes the lock on the
// process's address space that the other loading threads' page faults wait
// for, and loading took two to three times as long on eight processors as
// the same work did with its memory mapped in large pieces.
//
// While a LoadingMappings object lives, every automatic jemalloc arena takes
// its new memory from 4 MiB mappings of its own, shared out in order, and
// keeps the memory it frees (its pages handed back to the system when
// purged) for its own later use rather than unmapping it. When the object
// ends, the arenas go back to their own ways, from which on freed memory is
// unmapped as before, and the parts of the last mappings never shared out
// are unmapped. The address space kept is at most what loading held at its
// peak.
//
// Without jemalloc in the process (the sanitizer builds), nothing changes.
// One object at a time, made and ended on one thread.
#pragma once

#include <vector>

namespace tovrel::player {

class LoadingMappings {
 public:
  LoadingMappings();
  ~LoadingMappings();

  LoadingMappings(const LoadingMappings&) = delete;
  LoadingMappings& operator=(const LoadingMappings&) = delete;

 private:
  // By arena, the ways it had before (jemalloc's extent_hooks_t*); empty
  // when nothing was changed.
  std::vector<void*> original_hooks_;
};

}  // namespace tovrel::player
