// TovrelError: the one error type of the archive storage library.
//
// Every store operation that can fail returns Result<T>. The variants, in
// order (the order is the variant number), with their messages:
//   0 EntityNotFound       "entity not found"
//   1 EntityTypeNotFound   "entity type not found"
//   2 InvalidPatchData     "invalid patch data"
//   3 PathResolutionError  "could not resolve patch path"
//   4 InvalidPageToken     "invalid page token"
//   5 InvalidOpCode        "invalid patch opcode"
//   6 MsgPackError         "MSGPACKERR " + the decoding error's message
//   7 MsgPackEncError      "MSGPACKENCERR " + the encoding error's message
//   8 IOError              "IO/ERR " + the I/O error's message
//   9 JSONPatchError       "JSONPATCHERR " + "invalid pointer" | "test failed"
//  10 HttpClientError      "HTTPCLIENTERR " + the client error's message
// The last two wrapping variants other than 6, 8 and 9 are never raised: the
// system encodes no MessagePack and makes no outbound requests.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/core/expected.h"
#include "platform/io/io_error.h"
#include "platform/json/patch.h"
#include "platform/msgpack/decode_error.h"

namespace tovrel {

class TovrelError {
 public:
  enum class Kind {
    EntityNotFound = 0,
    EntityTypeNotFound = 1,
    InvalidPatchData = 2,
    PathResolutionError = 3,
    InvalidPageToken = 4,
    InvalidOpCode = 5,
    MsgPackError = 6,
    MsgPackEncError = 7,
    IOError = 8,
    JSONPatchError = 9,
    HttpClientError = 10,
  };

  static TovrelError entity_not_found() { return TovrelError(Kind::EntityNotFound); }
  static TovrelError entity_type_not_found() { return TovrelError(Kind::EntityTypeNotFound); }
  static TovrelError invalid_patch_data() { return TovrelError(Kind::InvalidPatchData); }
  static TovrelError path_resolution_error() { return TovrelError(Kind::PathResolutionError); }
  static TovrelError invalid_page_token() { return TovrelError(Kind::InvalidPageToken); }
  static TovrelError invalid_op_code() { return TovrelError(Kind::InvalidOpCode); }
  static TovrelError msgpack_encode_error(std::string message);
  static TovrelError json_patch(platform::json::PatchError error);
  static TovrelError http_client_error(std::string message);

  // Conversions that let store code pass lower-level failures upward unchanged.
  TovrelError(platform::IoError error);                     // NOLINT: implicit on purpose
  TovrelError(platform::msgpack::DecodeError error);        // NOLINT: implicit on purpose

  Kind kind() const { return kind_; }
  int variant_number() const { return static_cast<int>(kind_); }
  std::string message() const;
  // Variant name alone for 0-5, else "Name(<wrapped debug form>)".
  std::string debug() const;

 private:
  explicit TovrelError(Kind kind) : kind_(kind) {}

  using Payload = std::variant<std::monostate, platform::IoError, platform::msgpack::DecodeError,
                               platform::json::PatchError, std::string>;
  template <typename T>
  const T& payload() const {
    return std::get<T>(*payload_);
  }

  Kind kind_;
  // The wrapped error, shared and immutable: every fallible store call
  // returns Result<T>, and keeping the error to two words keeps that cheap.
  std::shared_ptr<const Payload> payload_;
};

template <typename T>
using Result = platform::Expected<T, TovrelError>;

// A failure that is not a TovrelError: archive data of the wrong shape for a
// composite document, an undecodable site delta, and the like. Routes answer
// it as a handler failure (status 500 with the default error page, the cause
// on standard error).
struct InternalFailure {
  std::string cause;
};

// Either kind of failure, for operations that can end both ways.
class Failure {
 public:
  Failure(TovrelError error) : value_(std::move(error)) {}        // NOLINT
  Failure(InternalFailure failure) : value_(std::move(failure)) {}  // NOLINT
  Failure(platform::IoError error) : value_(TovrelError(std::move(error))) {}  // NOLINT
  Failure(platform::msgpack::DecodeError error) : value_(TovrelError(std::move(error))) {}  // NOLINT

  bool is_tovrel_error() const { return value_.index() == 0; }
  const TovrelError& tovrel_error() const { return std::get<0>(value_); }
  const InternalFailure& internal() const { return std::get<1>(value_); }
  // The error's message, or the internal failure's cause.
  std::string describe() const;

 private:
  std::variant<TovrelError, InternalFailure> value_;
};

template <typename T>
using Outcome = platform::Expected<T, Failure>;

inline platform::Unexpected<InternalFailure> internal_failure(std::string cause) {
  return platform::Unexpected(InternalFailure{std::move(cause)});
}

}  // namespace tovrel
