// Decoding one MessagePack value as a JSON document.
//
//   nil -> null; true/false; any integer encoding -> an integer (unsigned when
//   non-negative, else signed 64-bit); float 32 (widened) / float 64 -> a
//   number, non-finite -> null; str (valid UTF-8) -> string; array -> array;
//   map with str keys -> object in stored order, a repeated key replaces the
//   value but keeps the first key's position.
//   bin, ext -> "invalid type: <found>, expected any valid JSON value"
//   a str (value or key) that is not UTF-8 -> "string found to be invalid utf8: ..."
//   a map key that is not a str -> "invalid type: <found>, expected a string key"
// Nesting counts toward the reader's depth limit.
#pragma once

#include <cstdint>
#include <span>

#include "platform/core/expected.h"
#include "platform/json/json.h"
#include "platform/msgpack/reader.h"

namespace platform::msgpack {

Expected<json::Json, DecodeError> read_json_value(Reader& reader);
// The same for an item whose header was just read.
Expected<json::Json, DecodeError> item_json_value(Reader& reader, const Item& item);

// The one value at the front of `bytes` (bytes after it are ignored), with the
// same result and the same errors as read_json_value() over those bytes,
// stored in `out` (left unspecified on failure). Decodes straight from
// memory; anything it does not take in its stride (an error, an unusual
// nesting depth, a repeated key) is read again by the streaming reader, which
// then gives the value or the error.
Expected<void, DecodeError> decode_json_value(std::span<const std::uint8_t> bytes, json::Json& out);

}  // namespace platform::msgpack
