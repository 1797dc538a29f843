/*
 * Builds a DecodeError for each kind of failure and renders it in the fixed message and debug
 * forms. Each factory starts from a default error, sets the kind and fills only the fields of
 * Details that this kind shows. Details are allocated on first write, so kinds without particulars
 * never touch the heap. The record-level helpers all reduce to custom(), that is, to Syntax errors
 * whose text is the message itself.
 */
#include "platform/msgpack/decode_error.h"

#include <utility>

#include "platform/msgpack/display.h"

namespace platform::msgpack {

// The shared static stands in for errors with no particulars, so readers never see a null. A
// default-constructed error is Uncategorized and reads as "uncategorized error: ".
const DecodeError::Details& DecodeError::details() const {
  static const Details empty;
  return details_ ? *details_ : empty;
}

// Called only on a freshly built error, so no other copy can share the Details it writes to yet.
DecodeError::Details& DecodeError::mutable_details() {
  if (!details_) details_ = std::make_shared<Details>();
  return *details_;
}

// Only the first byte of an item, its marker, counts as a marker read; every failure after it goes
// through io_data instead.
DecodeError DecodeError::io_marker(IoError io) {
  DecodeError error;
  error.kind_ = Kind::IoMarker;
  error.mutable_details().io = std::move(io);
  return error;
}

DecodeError DecodeError::io_data(IoError io) {
  DecodeError error;
  error.kind_ = Kind::IoData;
  error.mutable_details().io = std::move(io);
  return error;
}

// The text holds the marker's debug name, for example "Reserved" for byte c1.
DecodeError DecodeError::wrong_marker(std::string marker_debug_name) {
  DecodeError error;
  error.kind_ = Kind::WrongMarker;
  error.mutable_details().text = std::move(marker_debug_name);
  return error;
}

// OutOfRange and DepthLimit carry no particulars and so allocate nothing.
DecodeError DecodeError::out_of_range() {
  DecodeError error;
  error.kind_ = Kind::OutOfRange;
  return error;
}

DecodeError DecodeError::length_mismatch(std::uint32_t expected) {
  DecodeError error;
  error.kind_ = Kind::LengthMismatch;
  error.mutable_details().length = expected;
  return error;
}

DecodeError DecodeError::uncategorized(std::string text) {
  DecodeError error;
  error.kind_ = Kind::Uncategorized;
  error.mutable_details().text = std::move(text);
  return error;
}

// When the debug form is left empty, debug() falls back to the quoted message.
DecodeError DecodeError::utf8(std::string utf8_error_message, std::string utf8_error_debug) {
  DecodeError error;
  error.kind_ = Kind::Utf8;
  error.mutable_details().text = std::move(utf8_error_message);
  error.mutable_details().debug_text = std::move(utf8_error_debug);
  return error;
}

DecodeError DecodeError::depth_limit() {
  DecodeError error;
  error.kind_ = Kind::DepthLimit;
  return error;
}

// For example, invalid_type("integer `1`", "a string key") reads "invalid type: integer `1`,
// expected a string key".
DecodeError DecodeError::invalid_type(const std::string& unexpected, const std::string& expected) {
  return custom("invalid type: " + unexpected + ", expected " + expected);
}

DecodeError DecodeError::invalid_value(const std::string& unexpected, const std::string& expected) {
  return custom("invalid value: " + unexpected + ", expected " + expected);
}

// For example, invalid_length(2, "struct GameDate with 3 elements") gives "invalid length 2,
// expected struct GameDate with 3 elements".
DecodeError DecodeError::invalid_length(std::uint64_t length, const std::string& expected) {
  return custom("invalid length " + std::to_string(length) + ", expected " + expected);
}

DecodeError DecodeError::missing_field(const std::string& name) { return custom("missing field `" + name + "`"); }

DecodeError DecodeError::duplicate_field(const std::string& name) {
  return custom("duplicate field `" + name + "`");
}

// A Syntax error's message is its text alone, with no prefix added.
DecodeError DecodeError::custom(std::string text) {
  DecodeError error;
  error.kind_ = Kind::Syntax;
  error.mutable_details().text = std::move(text);
  return error;
}

// The switch names every Kind, so the last return is reached only by a value outside the
// enumeration.
std::string DecodeError::message() const {
  switch (kind_) {
    case Kind::IoMarker: return "IO error while reading marker: " + details().io.message();
    case Kind::IoData: return "IO error while reading data: " + details().io.message();
    case Kind::WrongMarker: return "wrong msgpack marker " + details().text;
    case Kind::OutOfRange: return "numeric cast found out of range";
    case Kind::LengthMismatch: return "array had incorrect length, expected " + std::to_string(details().length);
    case Kind::Uncategorized: return "uncategorized error: " + details().text;
    case Kind::Syntax: return details().text;
    case Kind::Utf8: return "string found to be invalid utf8: " + details().text;
    case Kind::DepthLimit: return "depth limit exceeded";
  }
  return details().text;
}

// Free texts are quoted with quote_text, so quotes and control characters inside them come out
// escaped.
std::string DecodeError::debug() const {
  switch (kind_) {
    case Kind::IoMarker: return "InvalidMarkerRead(" + details().io.debug() + ")";
    case Kind::IoData: return "InvalidDataRead(" + details().io.debug() + ")";
    case Kind::WrongMarker: return "TypeMismatch(" + details().text + ")";
    case Kind::OutOfRange: return "OutOfRange";
    case Kind::LengthMismatch: return "LengthMismatch(" + std::to_string(details().length) + ")";
    case Kind::Uncategorized: return "Uncategorized(" + quote_text(details().text) + ")";
    case Kind::Syntax: return "Syntax(" + quote_text(details().text) + ")";
    // When the UTF-8 error supplied its own debug form, that form is shown as it stands, without
    // quoting.
    case Kind::Utf8: return "Utf8Error(" + (details().debug_text.empty() ? quote_text(details().text) : details().debug_text) + ")";
    case Kind::DepthLimit: return "DepthLimitExceeded";
  }
  return details().text;
}

}  // namespace platform::msgpack
