// Handing memory the allocator holds free back to the operating system at
// once, for the moment after loading: the archive's readers free their
// scratch buffers, and a server that then waits for requests would otherwise
// keep those pages resident until the allocator's own timer (jemalloc) or
// for good (glibc's malloc).
#pragma once

namespace tovrel::player {

// With jemalloc in the process (cmake/TovrelAllocator.cmake), purges every
// arena's unused pages; with glibc's malloc, trims its arenas.
void return_free_memory();

}  // namespace tovrel::player
