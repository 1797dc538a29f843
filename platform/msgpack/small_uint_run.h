// Eight small MessagePack integers decoded at once.
//
// Tables of millions of short keys store each key as an array of eight
// integers from 0 to 255, each a positive fixint (one byte, below 0x80) or a
// uint 8 (the marker 0xcc, then the byte). Decoding them one element at a
// time costs a dozen instructions an element; looking at the sixteen bytes
// that can hold them all at once, the markers and the values are told apart
// with a few vector and bit instructions. Only the common case is decoded
// so: a value byte equal to the marker 0xcc (next to another 0xcc), or any
// element of another kind, is left to the element-by-element decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::msgpack {

// Whether this processor can decode eight at once (the bit instructions it
// needs are not in every x86-64 processor, nor elsewhere).
bool can_decode_eight_small_uints();

// Decodes the eight elements at `bytes`, of which 16 must be readable: their
// values as the bytes of a word in memory order (element 0 the lowest byte on
// a little-endian machine), setting `length` to the bytes they take (8 to
// 16); nullopt when they are not eight such elements or lie as said above.
// Only when can_decode_eight_small_uints().
std::optional<std::uint64_t> decode_eight_small_uints(const std::uint8_t* bytes, std::size_t& length);

}  // namespace platform::msgpack
