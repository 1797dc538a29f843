/*
 * Implements the checks of typed.h: each read_* takes the next item header with reader.next() and
 * passes it to the matching item_* function, which returns the value or a DecodeError. An integer
 * of the wrong sign or size gives an invalid-value error. Any other kind of item goes to
 * invalid_type_for, which for a Str also reads the payload in order to quote it.
 */
#include "platform/msgpack/typed.h"

#include <span>
#include <utility>

#include "platform/text/utf8.h"

namespace platform::msgpack {

DecodeError invalid_type_for(Reader& reader, const Item& item, const std::string& expected) {
  if (item.type == Item::Type::Str) {
    // The message quotes the text that was found, so its payload is read.
    auto text = reader.read_text(item.length);
    // If the payload cannot be read, for instance a str that is not UTF-8, that error is returned
    // instead of the type error.
    if (!text) return std::move(text).error();
    return DecodeError::invalid_type(describe_unexpected(item, &*text), expected);
  }
  return DecodeError::invalid_type(describe_unexpected(item), expected);
}

Expected<std::uint64_t, DecodeError> item_unsigned(Reader& reader, const Item& item, std::uint64_t max,
                                                   const std::string& expected) {
  switch (item.type) {
    case Item::Type::UInt:
      // Signed encodings of non-negative values arrive here as UInt too, so d0-05 passes as 5;
      // `max` is inclusive.
      if (item.uint > max) return Unexpected(DecodeError::invalid_value(describe_unexpected(item), expected));
      return item.uint;
    // A negative value fails an unsigned read whatever `max` is.
    case Item::Type::NegInt: return Unexpected(DecodeError::invalid_value(describe_unexpected(item), expected));
    default: return Unexpected(invalid_type_for(reader, item, expected));
  }
}

Expected<std::int64_t, DecodeError> item_signed(Reader& reader, const Item& item, std::int64_t min,
                                                std::int64_t max, const std::string& expected) {
  switch (item.type) {
    case Item::Type::UInt:
      // With a negative `max`, no UInt fits. Otherwise the comparison is done unsigned, so a value
      // above INT64_MAX, such as 2^64-1 against a max of 2^31-1, is refused instead of being
      // converted to a negative number.
      if (max < 0 || item.uint > static_cast<std::uint64_t>(max))
        return Unexpected(DecodeError::invalid_value(describe_unexpected(item), expected));
      return static_cast<std::int64_t>(item.uint);
    case Item::Type::NegInt:
      if (item.sint < min || item.sint > max)
        return Unexpected(DecodeError::invalid_value(describe_unexpected(item), expected));
      return item.sint;
    default: return Unexpected(invalid_type_for(reader, item, expected));
  }
}

Expected<std::uint64_t, DecodeError> read_unsigned(Reader& reader, std::uint64_t max, const std::string& expected) {
  const Item item = TRY(reader.next());
  return item_unsigned(reader, item, max, expected);
}

Expected<std::int64_t, DecodeError> read_signed(Reader& reader, std::int64_t min, std::int64_t max,
                                                const std::string& expected) {
  const Item item = TRY(reader.next());
  return item_signed(reader, item, min, max, expected);
}

Expected<std::string, DecodeError> item_text(Reader& reader, const Item& item, const std::string& expected) {
  switch (item.type) {
    case Item::Type::Str: return reader.read_text(item.length);
    case Item::Type::Bin: {
      // A byte string stands for a text only when its bytes are UTF-8; it is
      // then a wrong value rather than a broken string.
      std::vector<std::uint8_t> bytes = TRY(reader.read_bytes(item.length));
      if (platform::text::validate_utf8(bytes)) return Unexpected(DecodeError::invalid_value("byte array", expected));
      return std::string(bytes.begin(), bytes.end());
    }
    default: return Unexpected(invalid_type_for(reader, item, expected));
  }
}

Expected<std::string, DecodeError> read_text(Reader& reader, const std::string& expected) {
  const Item item = TRY(reader.next());
  return item_text(reader, item, expected);
}

}  // namespace platform::msgpack
