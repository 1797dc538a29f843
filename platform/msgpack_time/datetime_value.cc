/*
 * Turns a MessagePack str item into a UTC date-time: the header type is checked, the body is read
 * as text, and a parse failure is carried as a custom decode error.
 */
#include "platform/msgpack_time/datetime_value.h"

#include <string>

#include "platform/msgpack/typed.h"

namespace platform::msgpack {

Expected<time::UtcDateTime, DecodeError> read_rfc3339_value(Reader& reader) {
  Item item = TRY(reader.next());
  return item_rfc3339_value(reader, item);
}

Expected<time::UtcDateTime, DecodeError> item_rfc3339_value(Reader& reader, const Item& item) {
  if (item.type != Item::Type::Str) return Unexpected(invalid_type_for(reader, item, kExpectedDateTime));
  // TRY returns the reader's error, including a UTF-8 one, before any parsing is tried.
  std::string text = TRY(reader.read_text(item.length));
  auto parsed = time::parse_rfc3339(text);
  if (!parsed) return Unexpected(DecodeError::custom(parsed.error()));
  return *parsed;
}

}  // namespace platform::msgpack
