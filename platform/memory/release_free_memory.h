// Handing freed memory back to the operating system.
//
// Loading a store builds large temporary structures (decompression buffers,
// unsorted index arrays, per-thread scratch) and frees them again. The
// allocator keeps such memory for later use, so the process's resident size
// would stay at the loading peak although the store itself holds much less.
// A long-running server that loads once gains nothing from that reserve.
#pragma once

namespace platform {

// Returns the free memory of every allocator arena to the system, as far as
// the allocator can. Cheap next to loading; a no-op where the C library
// offers no way to do it.
void release_free_memory();

}  // namespace platform
