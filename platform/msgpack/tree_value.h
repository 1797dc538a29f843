// Decoding one MessagePack value into a place of a json::Tree.
//
// The quick path of json_value.h, for a tree: it decodes straight from
// memory and succeeds only where decode_json_value() would decode the value
// on its own quick path, giving the same value (to_json() of the place equals
// what decode_json_value() gives). Everything else (an error, nesting of 64
// and more, a repeated key, bin and ext) is refused with false, for the
// caller to decode as Json instead, which gives the value or the error.
#pragma once

#include <cstdint>
#include <span>

#include "platform/json/tree.h"

namespace platform::msgpack {

// The value at the front of `bytes` (bytes after it are ignored) into
// `place`, a node of `tree`; false when refused, `place` then unspecified.
bool decode_tree_value(std::span<const std::uint8_t> bytes, json::Tree& tree, json::Tree::Node& place);

}  // namespace platform::msgpack
