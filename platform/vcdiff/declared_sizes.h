// Sizes a VCDIFF delta declares, checked before the delta is decoded.
//
// The xdelta3 decoder trusts some lengths it reads and allocates them before
// it has the bytes that would prove them: the application header's length,
// a window's section lengths when the delta ends early, and, for a section
// with secondary compression, the size the section claims to decompress to.
// The last is the dangerous one: an LZMA section of a few hundred bytes can
// honestly fill gigabytes. A delta whose declarations cannot be right is
// refused here instead, which bounds the decoder's memory by the output
// capacity (times a small factor) whatever the delta says.
//
// Layout walked (RFC 3284, with xdelta3's window checksum):
//   header:  magic D6 C3 C4 00, Hdr_Indicator, [secondary compressor id],
//            [application header length, application header]
//   window:  Win_Indicator, [source segment length, source segment offset],
//            length of the delta encoding, target window length,
//            Delta_Indicator, lengths of the data, instruction and address
//            sections, [Adler-32, 4 bytes], then the three sections.
// Integers are base-128, most significant group first. A section whose
// Delta_Indicator bit is set starts with the size it decompresses to.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/core/expected.h"

namespace platform::vcdiff {

// A secondary-compressed section may decompress to at most this many bytes
// per byte of its window's target: an instruction or address costs at most
// a code byte and a few base-128 integers for every target byte it makes,
// and the added bytes never outnumber the target's.
inline constexpr std::uint64_t kSectionBytesPerTargetByte = 32;

// Fails with a description when the delta declares an application header or
// sections that run past its end, a target window larger than `capacity`, or
// a compressed section larger than its window can use. What it cannot
// follow (unknown indicator bits, a malformed integer, an unsupported code
// table) is left for the decoder to refuse, and passes here.
Expected<void, std::string> check_declared_sizes(std::span<const std::uint8_t> delta, std::uint32_t capacity);

}  // namespace platform::vcdiff
