/*
 * Gives TovrelError its text forms and builds the variants that carry a payload. message() and
 * debug() both switch on the kind, and each wrapping kind reads its payload as the one alternative
 * that its constructor or factory stored, so a kind and its payload type must be changed together.
 * Failure::describe() sends a TovrelError to message() and an internal failure to its cause.
 */
#include "tovrel_lib/src/err.h"

namespace tovrel {

namespace {

// The names match the Kind enumerators one for one; the empty string after the switch is reached
// only for a value outside the listed enumerators.
const char* variant_name(TovrelError::Kind kind) {
  switch (kind) {
    case TovrelError::Kind::EntityNotFound: return "EntityNotFound";
    case TovrelError::Kind::EntityTypeNotFound: return "EntityTypeNotFound";
    case TovrelError::Kind::InvalidPatchData: return "InvalidPatchData";
    case TovrelError::Kind::PathResolutionError: return "PathResolutionError";
    case TovrelError::Kind::InvalidPageToken: return "InvalidPageToken";
    case TovrelError::Kind::InvalidOpCode: return "InvalidOpCode";
    case TovrelError::Kind::MsgPackError: return "MsgPackError";
    case TovrelError::Kind::MsgPackEncError: return "MsgPackEncError";
    case TovrelError::Kind::IOError: return "IOError";
    case TovrelError::Kind::JSONPatchError: return "JSONPatchError";
    case TovrelError::Kind::HttpClientError: return "HttpClientError";
  }
  return "";
}

}  // namespace

// The wrapped error goes into one shared immutable allocation, so copying the TovrelError copies a
// pointer, not the error.
TovrelError::TovrelError(platform::IoError error)
    : kind_(Kind::IOError), payload_(std::make_shared<const Payload>(std::move(error))) {}

TovrelError::TovrelError(platform::msgpack::DecodeError error)
    : kind_(Kind::MsgPackError), payload_(std::make_shared<const Payload>(std::move(error))) {}

// Kinds with a string or PatchError payload have no converting constructor, so they are built
// payload-less through the private constructor and then given their payload.
TovrelError TovrelError::msgpack_encode_error(std::string message) {
  TovrelError error(Kind::MsgPackEncError);
  error.payload_ = std::make_shared<const Payload>(std::move(message));
  return error;
}

TovrelError TovrelError::json_patch(platform::json::PatchError patch_error) {
  TovrelError error(Kind::JSONPatchError);
  error.payload_ = std::make_shared<const Payload>(patch_error);
  return error;
}

TovrelError TovrelError::http_client_error(std::string message) {
  TovrelError error(Kind::HttpClientError);
  error.payload_ = std::make_shared<const Payload>(std::move(message));
  return error;
}

// payload<T>() uses std::get, so a wrapping kind whose payload held another alternative would
// throw std::bad_variant_access instead of giving a message.
std::string TovrelError::message() const {
  switch (kind_) {
    case Kind::EntityNotFound: return "entity not found";
    case Kind::EntityTypeNotFound: return "entity type not found";
    case Kind::InvalidPatchData: return "invalid patch data";
    case Kind::PathResolutionError: return "could not resolve patch path";
    case Kind::InvalidPageToken: return "invalid page token";
    case Kind::InvalidOpCode: return "invalid patch opcode";
    case Kind::MsgPackError: return "MSGPACKERR " + payload<platform::msgpack::DecodeError>().message();
    case Kind::MsgPackEncError: return "MSGPACKENCERR " + payload<std::string>();
    case Kind::IOError: return "IO/ERR " + payload<platform::IoError>().message();
    case Kind::JSONPatchError: return "JSONPATCHERR " + payload<platform::json::PatchError>().message();
    case Kind::HttpClientError: return "HTTPCLIENTERR " + payload<std::string>();
  }
  return "";
}

// For example, MsgPackEncError holding "too big" gives MsgPackEncError("too big"); the six plain
// kinds fall to default and give the name alone.
std::string TovrelError::debug() const {
  std::string name = variant_name(kind_);
  switch (kind_) {
    case Kind::MsgPackError: return name + "(" + payload<platform::msgpack::DecodeError>().debug() + ")";
    case Kind::IOError: return name + "(" + payload<platform::IoError>().debug() + ")";
    case Kind::JSONPatchError: return name + "(" + payload<platform::json::PatchError>().debug() + ")";
    case Kind::MsgPackEncError:
    case Kind::HttpClientError: return name + "(\"" + payload<std::string>() + "\")";
    default: return name;
  }
}

// Which alternative the variant holds decides the text; the Failure constructors from IoError and
// DecodeError store a TovrelError, so these describe through message().
std::string Failure::describe() const {
  if (is_tovrel_error()) return tovrel_error().message();
  return internal().cause;
}

}  // namespace tovrel
