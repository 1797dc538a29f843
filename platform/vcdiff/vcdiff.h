// VCDIFF (RFC 3284) deltas held in memory, through the xdelta3 library.
//
// A delta rebuilds a target from a source buffer. xdelta3's in-memory calls
// measure every buffer with an unsigned 32-bit length, so a buffer of 4 GiB
// or more is refused here instead of being silently cut short.
//
// The library builds its default instruction code table lazily, by writing a
// static array the first time any stream needs it, with no lock. Every call
// here first makes sure that table was built once, under a once-only
// guard, so that any number of threads may decode at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/core/expected.h"

namespace platform::vcdiff {

// Applies `delta` to `source` with no flags. The result may hold at most
// `capacity` bytes: a larger result fails even when the delta is valid. A
// corrupt delta, or one that needs a source other than `source`, fails with
// a description of the library's error. So does one whose declared sizes
// would make the decoder allocate far more than `capacity` (see
// declared_sizes.h), before the library sees it.
Expected<std::vector<std::uint8_t>, std::string> decode(std::span<const std::uint8_t> delta,
                                                        std::span<const std::uint8_t> source,
                                                        std::uint32_t capacity);

// Applies `delta` to `source`, writing the result into `output`, which holds
// max(capacity, 1) bytes (the library refuses a null output, and a capacity of
// 0 must still be judged by the delta's own output size). Returns the number
// of bytes produced; fails as `decode` does. For callers that reuse their
// buffers from one delta to the next.
Expected<std::size_t, std::string> decode_into(std::span<const std::uint8_t> delta,
                                               std::span<const std::uint8_t> source, std::uint8_t* output,
                                               std::uint32_t capacity);

// A delta's sections (added bytes, instructions, addresses) may be
// compressed a second time; the delta's header names the compressor, and
// decoding handles all three. The xdelta3 program uses LZMA unless told
// otherwise.
enum class SecondaryCompressor { None, Djw, Fgk, Lzma };

// Makes a delta that rebuilds `target` from `source` (an empty source makes a
// self-contained delta). For tests and archive-writing tools; the server only
// decodes.
Expected<std::vector<std::uint8_t>, std::string> encode(std::span<const std::uint8_t> target,
                                                        std::span<const std::uint8_t> source,
                                                        SecondaryCompressor secondary = SecondaryCompressor::None);

}  // namespace platform::vcdiff
