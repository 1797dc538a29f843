// Fixture helpers for tests of MessagePack readers: documents encoded by an
// independent writer (msgpack-cxx), so that a fault in our reader is not
// shared by the fixture, and the failure text of a result.
#pragma once

#define MSGPACK_NO_BOOST
#include <msgpack.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_msgpack {

using Bytes = std::vector<std::uint8_t>;

// Encodes with an independent MessagePack writer: pack([](auto& p) { p.pack_array(2); ... }).
template <typename Write>
Bytes pack(Write write) {
  ::msgpack::sbuffer buffer;
  ::msgpack::packer<::msgpack::sbuffer> packer(buffer);
  write(packer);
  return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// The message of a result expected to fail; a success reads as such, so a
// test that expected a failure fails instead of stopping the whole run.
template <typename Result>
std::string error_text(const Result& result) {
  return result.has_value() ? std::string("(no error)") : result.error().message();
}

// `depth` arrays of one element each, innermost holding nil.
inline Bytes nested_arrays(std::size_t depth) {
  Bytes bytes(depth, 0x91);
  bytes.push_back(0xc0);
  return bytes;
}

}  // namespace testing_msgpack
