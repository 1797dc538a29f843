#include "platform/msgpack/decode_error.h"

#include <utility>

#include "platform/msgpack/display.h"

namespace platform::msgpack {

DecodeError DecodeError::io_marker(IoError io) {
  DecodeError error;
  error.kind_ = Kind::IoMarker;
  error.io_ = std::move(io);
  return error;
}

DecodeError DecodeError::io_data(IoError io) {
  DecodeError error;
  error.kind_ = Kind::IoData;
  error.io_ = std::move(io);
  return error;
}

DecodeError DecodeError::wrong_marker(std::string marker_debug_name) {
  DecodeError error;
  error.kind_ = Kind::WrongMarker;
  error.text_ = std::move(marker_debug_name);
  return error;
}

DecodeError DecodeError::out_of_range() {
  DecodeError error;
  error.kind_ = Kind::OutOfRange;
  return error;
}

DecodeError DecodeError::length_mismatch(std::uint32_t expected) {
  DecodeError error;
  error.kind_ = Kind::LengthMismatch;
  error.length_ = expected;
  return error;
}

DecodeError DecodeError::uncategorized(std::string text) {
  DecodeError error;
  error.kind_ = Kind::Uncategorized;
  error.text_ = std::move(text);
  return error;
}

DecodeError DecodeError::utf8(std::string utf8_error_message, std::string utf8_error_debug) {
  DecodeError error;
  error.kind_ = Kind::Utf8;
  error.text_ = std::move(utf8_error_message);
  error.debug_text_ = std::move(utf8_error_debug);
  return error;
}

DecodeError DecodeError::depth_limit() {
  DecodeError error;
  error.kind_ = Kind::DepthLimit;
  return error;
}

DecodeError DecodeError::invalid_type(const std::string& unexpected, const std::string& expected) {
  return custom("invalid type: " + unexpected + ", expected " + expected);
}

DecodeError DecodeError::invalid_value(const std::string& unexpected, const std::string& expected) {
  return custom("invalid value: " + unexpected + ", expected " + expected);
}

DecodeError DecodeError::invalid_length(std::uint64_t length, const std::string& expected) {
  return custom("invalid length " + std::to_string(length) + ", expected " + expected);
}

DecodeError DecodeError::missing_field(const std::string& name) { return custom("missing field `" + name + "`"); }

DecodeError DecodeError::duplicate_field(const std::string& name) {
  return custom("duplicate field `" + name + "`");
}

DecodeError DecodeError::custom(std::string text) {
  DecodeError error;
  error.kind_ = Kind::Syntax;
  error.text_ = std::move(text);
  return error;
}

std::string DecodeError::message() const {
  switch (kind_) {
    case Kind::IoMarker: return "IO error while reading marker: " + io_.message();
    case Kind::IoData: return "IO error while reading data: " + io_.message();
    case Kind::WrongMarker: return "wrong msgpack marker " + text_;
    case Kind::OutOfRange: return "numeric cast found out of range";
    case Kind::LengthMismatch: return "array had incorrect length, expected " + std::to_string(length_);
    case Kind::Uncategorized: return "uncategorized error: " + text_;
    case Kind::Syntax: return text_;
    case Kind::Utf8: return "string found to be invalid utf8: " + text_;
    case Kind::DepthLimit: return "depth limit exceeded";
  }
  return text_;
}

std::string DecodeError::debug() const {
  switch (kind_) {
    case Kind::IoMarker: return "InvalidMarkerRead(" + io_.debug() + ")";
    case Kind::IoData: return "InvalidDataRead(" + io_.debug() + ")";
    case Kind::WrongMarker: return "TypeMismatch(" + text_ + ")";
    case Kind::OutOfRange: return "OutOfRange";
    case Kind::LengthMismatch: return "LengthMismatch(" + std::to_string(length_) + ")";
    case Kind::Uncategorized: return "Uncategorized(" + quote_text(text_) + ")";
    case Kind::Syntax: return "Syntax(" + quote_text(text_) + ")";
    case Kind::Utf8: return "Utf8Error(" + (debug_text_.empty() ? quote_text(text_) : debug_text_) + ")";
    case Kind::DepthLimit: return "DepthLimitExceeded";
  }
  return text_;
}

}  // namespace platform::msgpack
