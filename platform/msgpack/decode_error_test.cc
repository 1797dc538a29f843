/*
 * Pins the user-visible message and the debug form of every DecodeError kind. Also checks which
 * kind the reader reports, depending on where the input runs short, and that a failing source's
 * error text reaches the message unchanged. Messages are read through testing_msgpack::error_text,
 * the same way the conformance test recognises the end of input.
 */
#include "platform/msgpack/decode_error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/msgpack/reader.h"
#include "testing/common/byte_sources.h"
#include "testing/common/hex_bytes.h"
#include "testing/msgpack/fixtures.h"

namespace platform::msgpack {
namespace {

using testing_msgpack::Bytes;
using testing_tools::hex_bytes;

// Lists one case for each factory, so a change to any fixed form fails here by name.
TEST(DecodeError, MessagesAndDebugFormsOfEveryKind) {
  struct Case {
    DecodeError error;
    const char* message;
    const char* debug;
  };
  const Case cases[] = {
      {DecodeError::io_marker(IoError::unexpected_eof()), "IO error while reading marker: failed to fill whole buffer",
       "InvalidMarkerRead(Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" })"},
      {DecodeError::io_data(IoError::from_errno(EIO)), "IO error while reading data: Input/output error (os error 5)",
       "InvalidDataRead(Os { code: 5, message: \"Input/output error\" })"},
      {DecodeError::wrong_marker("Reserved"), "wrong msgpack marker Reserved", "TypeMismatch(Reserved)"},
      {DecodeError::out_of_range(), "numeric cast found out of range", "OutOfRange"},
      {DecodeError::length_mismatch(3), "array had incorrect length, expected 3", "LengthMismatch(3)"},
      {DecodeError::uncategorized("odd \"x\""), "uncategorized error: odd \"x\"", "Uncategorized(\"odd \\\"x\\\"\")"},
      {DecodeError::utf8("incomplete utf-8 byte sequence from index 3"),
       "string found to be invalid utf8: incomplete utf-8 byte sequence from index 3",
       "Utf8Error(\"incomplete utf-8 byte sequence from index 3\")"},
      {DecodeError::depth_limit(), "depth limit exceeded", "DepthLimitExceeded"},
      {DecodeError::invalid_type("integer `1`", "a string key"), "invalid type: integer `1`, expected a string key",
       "Syntax(\"invalid type: integer `1`, expected a string key\")"},
      {DecodeError::invalid_value("integer `-1`", "u16"), "invalid value: integer `-1`, expected u16",
       "Syntax(\"invalid value: integer `-1`, expected u16\")"},
      {DecodeError::invalid_length(2, "struct GameDate with 3 elements"),
       "invalid length 2, expected struct GameDate with 3 elements",
       "Syntax(\"invalid length 2, expected struct GameDate with 3 elements\")"},
      {DecodeError::missing_field("path_map"), "missing field `path_map`", "Syntax(\"missing field `path_map`\")"},
      {DecodeError::duplicate_field("day"), "duplicate field `day`", "Syntax(\"duplicate field `day`\")"},
      {DecodeError::custom("input contains invalid characters"), "input contains invalid characters",
       "Syntax(\"input contains invalid characters\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // io() hands back the carried IoError itself, so the errno stays readable.
  EXPECT_EQ(DecodeError::io_data(IoError::from_errno(EIO)).io().os_code(), EIO);
}

// The reader's own failures carry the kinds and texts above.
TEST(DecodeError, ReaderFailuresByWhereTheStreamStops) {
  struct Case {
    const char* hex;
    DecodeError::Kind kind;
    const char* message;
  };
  // Only the missing first byte is a marker failure. cd (uint16) and da (str16) lack bytes of
  // their argument, and c7 (ext8) has its length byte but no type byte, so all three fail as data
  // reads. Byte c1 is MessagePack's never-used marker.
  const Case cases[] = {
      {"", DecodeError::Kind::IoMarker, "IO error while reading marker: failed to fill whole buffer"},
      {"cd-01", DecodeError::Kind::IoData, "IO error while reading data: failed to fill whole buffer"},
      {"c1", DecodeError::Kind::WrongMarker, "wrong msgpack marker Reserved"},
      {"da-00", DecodeError::Kind::IoData, "IO error while reading data: failed to fill whole buffer"},
      {"c7-01", DecodeError::Kind::IoData, "IO error while reading data: failed to fill whole buffer"},
  };
  // Each case builds a new reader, so no case starts where another one stopped.
  for (const Case& c : cases) {
    Bytes bytes = hex_bytes(c.hex);
    MemorySource source(bytes);
    Reader reader(source);
    auto item = reader.next();
    ASSERT_FALSE(item.has_value()) << c.hex;
    EXPECT_EQ(item.error().kind(), c.kind) << c.hex;
    EXPECT_EQ(testing_msgpack::error_text(item), c.message) << c.hex;
  }
}

TEST(DecodeError, SourceFailureKeepsTheSystemErrorText) {
  // With no bytes before the failure, the very first marker read gets EIO, and its system text and
  // code show in the message.
  testing_tools::FailingSource at_marker({}, IoError::from_errno(EIO));
  Reader first(at_marker);
  EXPECT_EQ(testing_msgpack::error_text(first.next()), "IO error while reading marker: Input/output error (os error 5)");

  // The header a3 announces a 3-byte string, but only one byte follows before the source fails
  // with its own error.
  testing_tools::FailingSource in_payload(hex_bytes("a3-61"), IoError::custom(IoError::Kind::InvalidData, "incomplete frame"));
  Reader second(in_payload);
  // The header still decodes, because only its one byte was needed.
  auto item = second.next();
  ASSERT_TRUE(item.has_value());
  auto text = second.read_text(item->length);
  ASSERT_FALSE(text.has_value());
  // The source's own error, not an end-of-input error, is what reaches the message and the debug
  // form.
  EXPECT_EQ(testing_msgpack::error_text(text), "IO error while reading data: incomplete frame");
  EXPECT_EQ(text.error().debug(), "InvalidDataRead(Custom { kind: InvalidData, error: \"incomplete frame\" })");
}

}  // namespace
}  // namespace platform::msgpack
