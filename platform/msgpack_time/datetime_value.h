// Date-times stored in MessagePack records as RFC 3339 texts ("2020-09-03T
// 21:40:38.5+02:00"), read into UTC with their fraction of a second.
//
// Only a str holds a date-time; any other item (a bin included) fails with
// "invalid type: <found>, expected a formatted date and time string or a unix
// timestamp". A str that is not valid UTF-8 gives the reader's UTF-8 error; a
// text that does not parse gives the RFC 3339 reader's own failure text
// ("input is not enough for unique date and time", ...).
#pragma once

#include "platform/core/expected.h"
#include "platform/msgpack/decode_error.h"
#include "platform/msgpack/reader.h"
#include "platform/time/datetime.h"

namespace platform::msgpack {

inline constexpr const char* kExpectedDateTime = "a formatted date and time string or a unix timestamp";

Expected<time::UtcDateTime, DecodeError> read_rfc3339_value(Reader& reader);
// The same for an item whose header was just read.
Expected<time::UtcDateTime, DecodeError> item_rfc3339_value(Reader& reader, const Item& item);

}  // namespace platform::msgpack
