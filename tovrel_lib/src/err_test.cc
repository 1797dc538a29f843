/*
 * Checks each TovrelError variant against a table of its number, message and debug form, then
 * checks that the wrapping variants append the wrapped error's own text unchanged. It also checks
 * that TRY carries IoError and DecodeError failures out of functions returning Result<int> as
 * their own variants, and that Failure describes both of its kinds.
 */
#include "tovrel_lib/src/err.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovrel {
namespace {

using platform::IoError;
using platform::json::PatchError;
using platform::msgpack::DecodeError;

// One expected row: the error, and the variant number, message and debug text it must give.
struct Case {
  TovrelError error;
  int number;
  std::string message;
  std::string debug;
};

// Rows follow the Kind enum order, so row i expects number i; where the platform error's debug
// text is not fixed here, the expected text is built from that error's own debug().
std::vector<Case> all_variants() {
  return {
      {TovrelError::entity_not_found(), 0, "entity not found", "EntityNotFound"},
      {TovrelError::entity_type_not_found(), 1, "entity type not found", "EntityTypeNotFound"},
      {TovrelError::invalid_patch_data(), 2, "invalid patch data", "InvalidPatchData"},
      {TovrelError::path_resolution_error(), 3, "could not resolve patch path", "PathResolutionError"},
      {TovrelError::invalid_page_token(), 4, "invalid page token", "InvalidPageToken"},
      {TovrelError::invalid_op_code(), 5, "invalid patch opcode", "InvalidOpCode"},
      {TovrelError(DecodeError::missing_field("path_map")), 6, "MSGPACKERR missing field `path_map`",
       "MsgPackError(Syntax(\"missing field `path_map`\"))"},
      {TovrelError::msgpack_encode_error("too big"), 7, "MSGPACKENCERR too big", "MsgPackEncError(\"too big\")"},
      {TovrelError(IoError::unexpected_eof()), 8, "IO/ERR failed to fill whole buffer",
       "IOError(" + IoError::unexpected_eof().debug() + ")"},
      {TovrelError::json_patch(PatchError(PatchError::Kind::TestFailed)), 9, "JSONPATCHERR test failed",
       "JSONPatchError(TestFailed)"},
      {TovrelError::http_client_error("timed out"), 10, "HTTPCLIENTERR timed out", "HttpClientError(\"timed out\")"},
  };
}

// SCOPED_TRACE with the expected message names the failing row in the output.
TEST(TovrelErrorTest, EachVariantHasItsNumberMessageAndDebugForm) {
  for (const Case& c : all_variants()) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.error.variant_number(), c.number);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(TovrelErrorTest, WrappingVariantsAppendTheWrappedMessageUnchanged) {
  EXPECT_EQ(TovrelError(IoError::from_errno(ENOENT)).message(), "IO/ERR " + IoError::from_errno(ENOENT).message());
  // The suffix check ties the wrapped message to ENOENT having the number 2 on the platform that
  // runs it.
  EXPECT_THAT(TovrelError(IoError::from_errno(ENOENT)).message(), testing::EndsWith(" (os error 2)"));
  EXPECT_EQ(TovrelError(IoError::from_errno(ENOENT)).debug(), "IOError(" + IoError::from_errno(ENOENT).debug() + ")");

  // A decode error that wraps an I/O error joins both messages, so the I/O text appears after the
  // decoder's own words.
  EXPECT_EQ(TovrelError(DecodeError::io_marker(IoError::unexpected_eof())).message(),
            "MSGPACKERR IO error while reading marker: failed to fill whole buffer");
  EXPECT_EQ(TovrelError(DecodeError::invalid_type("map", "a sequence")).message(),
            "MSGPACKERR invalid type: map, expected a sequence");
  EXPECT_EQ(TovrelError(DecodeError::depth_limit()).message(), "MSGPACKERR depth limit exceeded");
  EXPECT_EQ(TovrelError::json_patch(PatchError(PatchError::Kind::InvalidPointer)).message(),
            "JSONPATCHERR invalid pointer");
  EXPECT_EQ(TovrelError::json_patch(PatchError(PatchError::Kind::InvalidPointer)).debug(),
            "JSONPatchError(InvalidPointer)");
}

// Store code passes I/O and decoding failures upward with TRY alone.
Result<int> fails_with_io() {
  platform::Expected<int, IoError> failing = platform::Unexpected(IoError::unexpected_eof());
  // Returning the IoError through Result<int> depends on TovrelError's implicit IoError
  // constructor; without it this would not convert.
  return TRY(failing);
}
Result<int> fails_with_decode() {
  platform::Expected<int, DecodeError> failing = platform::Unexpected(DecodeError::out_of_range());
  return TRY(failing);
}

// Each error must keep its wrapping kind and give the prefixed message, here "IO/ERR " and
// "MSGPACKERR " before the platform texts.
TEST(TovrelErrorTest, IoAndDecodeErrorsConvertToTheirVariants) {
  Result<int> io = fails_with_io();
  ASSERT_FALSE(io.has_value());
  EXPECT_EQ(io.error().kind(), TovrelError::Kind::IOError);
  EXPECT_EQ(io.error().message(), "IO/ERR failed to fill whole buffer");

  Result<int> decode = fails_with_decode();
  ASSERT_FALSE(decode.has_value());
  EXPECT_EQ(decode.error().kind(), TovrelError::Kind::MsgPackError);
  EXPECT_EQ(decode.error().message(), "MSGPACKERR numeric cast found out of range");
}

TEST(FailureTest, DescribesEitherKind) {
  EXPECT_EQ(Failure(TovrelError::invalid_page_token()).describe(), "invalid page token");
  EXPECT_EQ(Failure(InternalFailure{"bad shape"}).describe(), "bad shape");
  // A Failure built straight from an IoError holds a TovrelError, not an InternalFailure, so
  // describe() gives its message.
  EXPECT_TRUE(Failure(IoError::unexpected_eof()).is_tovrel_error());
}

}  // namespace
}  // namespace tovrel
