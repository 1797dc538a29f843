// jemalloc's options for the server program, read by jemalloc when the
// process starts; this file is built only when the program links jemalloc
// (cmake/TovrelAllocator.cmake). MALLOC_CONF in the environment is read
// after them and can change any of them.
//
// background_thread:true — jemalloc's own threads hand freed pages back to
// the operating system on a timer (dirty pages after dirty_decay_ms, 10 s by
// default). Without them jemalloc purges only while some thread allocates, so
// after a burst of large answers an idle server kept its peak.
//
// retain:false — address space that no allocation uses any more is unmapped
// rather than kept for later. Kept, it only grows: on the benchmark archive
// two 342 MB answers in a row left 5.3 GB of address space mapped (0.6 GB of
// it resident), and under a 6 GB address-space limit the third such answer
// failed; unmapped, five in a row were served and the mapping went back to
// 0.4 GB.

// jemalloc looks this symbol up by its C name.
extern "C" const char* malloc_conf;
const char* malloc_conf = "background_thread:true,retain:false";
