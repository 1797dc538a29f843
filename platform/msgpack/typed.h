// Typed reads on top of Reader, with the record-level failure texts that
// archive readers report. `expected` is the reader's own word for
// what it wanted ("u16", "a string", "struct GameDate", ...).
//
//  - read_unsigned: any integer encoding whose value fits; a negative or
//    too large value gives "invalid value: integer `<v>`, expected <expected>",
//    any other item "invalid type: <found>, expected <expected>".
//  - read_signed: the same for signed widths (e.g. "i32").
//  - read_text: a str, or a bin holding UTF-8; a str that is not UTF-8 gives
//    "string found to be invalid utf8: ...", a bin that is not UTF-8
//    "invalid value: byte array, expected <expected>", anything else
//    "invalid type".
//  - keys that name the fields of a struct in map form are read by
//    struct_fields.h; helpers here only read values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/expected.h"
#include "platform/msgpack/reader.h"

namespace platform::msgpack {

Expected<std::uint64_t, DecodeError> read_unsigned(Reader& reader, std::uint64_t max, const std::string& expected);
Expected<std::int64_t, DecodeError> read_signed(Reader& reader, std::int64_t min, std::int64_t max,
                                                const std::string& expected);
// The same checks on an item whose header has already been read.
Expected<std::uint64_t, DecodeError> item_unsigned(Reader& reader, const Item& item, std::uint64_t max,
                                                   const std::string& expected);
Expected<std::int64_t, DecodeError> item_signed(Reader& reader, const Item& item, std::int64_t min,
                                                std::int64_t max, const std::string& expected);

Expected<std::string, DecodeError> read_text(Reader& reader, const std::string& expected = "a string");
Expected<std::string, DecodeError> item_text(Reader& reader, const Item& item, const std::string& expected = "a string");

// "invalid type: <found>, expected <expected>" for an item already read; for a
// Str item it reads the payload to show it, for other items nothing more is read.
DecodeError invalid_type_for(Reader& reader, const Item& item, const std::string& expected);

}  // namespace platform::msgpack
