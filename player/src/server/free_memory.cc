#include "player/src/server/free_memory.h"

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>

namespace tovrel::player {

namespace {

// jemalloc's control interface, looked up at run time so that one build of
// this file serves programs with either allocator (and jemalloc preloaded).
using Mallctl = int (*)(const char* name, void* old_value, std::size_t* old_size, void* new_value,
                        std::size_t new_size);

// "arena.<i>.purge" with i = MALLCTL_ARENAS_ALL (4096): every arena.
constexpr const char* kPurgeAllArenas = "arena.4096.purge";

}  // namespace

void return_free_memory() {
  if (auto mallctl = reinterpret_cast<Mallctl>(dlsym(RTLD_DEFAULT, "mallctl"))) {
    mallctl(kPurgeAllArenas, nullptr, nullptr, nullptr, 0);
    return;
  }
  malloc_trim(0);
}

}  // namespace tovrel::player
