/*
 * Trims free heap memory through glibc's malloc_trim; elsewhere does nothing.
 */
#include "platform/memory/release_free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

void release_free_memory() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace platform
