#include "player/src/server/loading_memory.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#if __has_include(<jemalloc/jemalloc.h>)
#include <jemalloc/jemalloc.h>
#define TOVREL_HAS_JEMALLOC_HOOKS 1
#endif

namespace tovrel::player {

#if defined(TOVREL_HAS_JEMALLOC_HOOKS)

namespace {

// jemalloc's control interface, looked up at run time so that this file
// serves programs with either allocator (see free_memory.cc).
using Mallctl = int (*)(const char* name, void* old_value, std::size_t* old_size, void* new_value,
                        std::size_t new_size);

Mallctl find_mallctl() { return reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl")); }

// Each arena has mappings of its own, so that threads touching fresh pages
// (each thread allocates from its own arena) seldom share the page tables
// whose locks page faults take; arenas past kArenas share the last one.
constexpr std::size_t kMappingBytes = std::size_t{4} << 20;
constexpr unsigned kArenas = 256;

// An arena's mapping being shared out: [next, end). Extents are handed out
// in order and never taken back; jemalloc itself reuses what it frees.
struct Mapping {
  std::mutex mutex;
  std::uintptr_t next = 0;
  std::uintptr_t end = 0;

  // Unmaps the part not shared out; the caller holds the lock.
  void drop_rest() {
    if (end > next) ::munmap(reinterpret_cast<void*>(next), end - next);
    next = end = 0;
  }
};

Mapping* mappings() {
  static Mapping by_arena[kArenas];
  return by_arena;
}

// New memory: the next `size` bytes of the arena's mapping, at the alignment
// asked for (a power of two, a multiple of the page size), or of a new
// mapping when they do not fit. Fresh mappings are zeroed and committed.
// Growing an extent in place (new_addr) is not offered.
void* alloc_extent(extent_hooks_t*, void* new_addr, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
                   unsigned arena) {
  if (new_addr != nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  Mapping& m = mappings()[arena < kArenas ? arena : kArenas - 1];
  std::lock_guard lock(m.mutex);
  auto aligned = [alignment](std::uintptr_t at) { return (at + alignment - 1) & ~(alignment - 1); };
  if (m.next == 0 || aligned(m.next) > m.end || m.end - aligned(m.next) < size) {
    const std::size_t bytes = size + alignment > kMappingBytes ? size + alignment : kMappingBytes;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    m.drop_rest();
    m.next = reinterpret_cast<std::uintptr_t>(mapped);
    m.end = m.next + bytes;
  }
  const std::uintptr_t start = aligned(m.next);
  m.next = start + size;
  *zero = true;
  *commit = true;
  return reinterpret_cast<void*>(start);
}

// Freed extents stay mapped: returning true opts out, and jemalloc keeps
// them for reuse.
bool keep_extent(extent_hooks_t*, void*, std::size_t, bool, unsigned) { return true; }

// Only when an arena is destroyed, which automatic arenas never are.
void unmap_extent(extent_hooks_t*, void* addr, std::size_t size, bool, unsigned) { ::munmap(addr, size); }

// The memory is always committed.
bool commit_pages(extent_hooks_t*, void*, std::size_t, std::size_t, std::size_t, unsigned) { return false; }
bool keep_committed(extent_hooks_t*, void*, std::size_t, std::size_t, std::size_t, unsigned) { return true; }

// Purging hands pages back to the system: lazily (they stay until it needs
// them) or at once. false: done.
bool purge_lazily(extent_hooks_t*, void* addr, std::size_t, std::size_t offset, std::size_t length, unsigned) {
  return ::madvise(static_cast<char*>(addr) + offset, length, MADV_FREE) != 0;
}
bool purge_now(extent_hooks_t*, void* addr, std::size_t, std::size_t offset, std::size_t length, unsigned) {
  return ::madvise(static_cast<char*>(addr) + offset, length, MADV_DONTNEED) != 0;
}

// Extents of these mappings may be split and merged freely.
bool split_extent(extent_hooks_t*, void*, std::size_t, std::size_t, std::size_t, bool, unsigned) { return false; }
bool merge_extents(extent_hooks_t*, void*, std::size_t, void*, std::size_t, bool, unsigned) { return false; }

extent_hooks_t loading_hooks = {alloc_extent, keep_extent,   unmap_extent, commit_pages, keep_committed,
                                purge_lazily, purge_now,     split_extent, merge_extents};

std::string hooks_name(unsigned arena) { return "arena." + std::to_string(arena) + ".extent_hooks"; }

}  // namespace

LoadingMappings::LoadingMappings() {
  Mallctl mallctl = find_mallctl();
  if (mallctl == nullptr) return;
  unsigned arenas = 0;
  std::size_t size = sizeof(arenas);
  if (mallctl("opt.narenas", &arenas, &size, nullptr, 0) != 0) return;
  for (unsigned arena = 0; arena < arenas; ++arena) {
    extent_hooks_t* original = nullptr;
    extent_hooks_t* replacement = &loading_hooks;
    size = sizeof(original);
    // Setting the hooks of an arena not yet in use sets it up with them.
    if (mallctl(hooks_name(arena).c_str(), &original, &size, &replacement, sizeof(replacement)) != 0) break;
    original_hooks_.push_back(original);
  }
}

LoadingMappings::~LoadingMappings() {
  if (original_hooks_.empty()) return;
  Mallctl mallctl = find_mallctl();
  for (unsigned arena = 0; arena < original_hooks_.size(); ++arena) {
    auto* original = static_cast<extent_hooks_t*>(original_hooks_[arena]);
    mallctl(hooks_name(arena).c_str(), nullptr, nullptr, &original, sizeof(original));
  }
  for (unsigned arena = 0; arena < kArenas; ++arena) {
    Mapping& m = mappings()[arena];
    std::lock_guard lock(m.mutex);
    m.drop_rest();
  }
}

#else

LoadingMappings::LoadingMappings() = default;
LoadingMappings::~LoadingMappings() = default;

#endif

}  // namespace tovrel::player
