/*
 * Builds IoError values and their two text forms. An OS error takes the system's description of
 * its errno when it is made. A custom error keeps its own text and a code of 0.
 */
#include "platform/io/io_error.h"

#include <cstring>

namespace platform {

namespace {

const char* kind_name(IoError::Kind kind) {
  switch (kind) {
    case IoError::Kind::Os: return "Os";
    case IoError::Kind::UnexpectedEof: return "UnexpectedEof";
    case IoError::Kind::InvalidData: return "InvalidData";
    case IoError::Kind::Other: return "Other";
  }
  // Reached only for a value outside the four enumerators.
  return "Other";
}

std::string os_description(int code) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text;
}

}  // namespace

IoError IoError::from_errno(int code) {
  IoError error;
  error.kind_ = Kind::Os;
  error.code_ = code;
  error.text_ = os_description(code);
  return error;
}

IoError IoError::unexpected_eof() { return custom(Kind::UnexpectedEof, "failed to fill whole buffer"); }

IoError IoError::custom(Kind kind, std::string text) {
  IoError error;
  error.kind_ = kind;
  error.text_ = std::move(text);
  return error;
}

std::string IoError::message() const {
  // For ENOENT the test expects "No such file or directory (os error 2)".
  if (kind_ == Kind::Os) return text_ + " (os error " + std::to_string(code_) + ")";
  return text_;
}

std::string IoError::debug() const {
  if (kind_ == Kind::Os)
    return "Os { code: " + std::to_string(code_) + ", message: \"" + text_ + "\" }";
  // debug() names the kind, so unexpected_eof appears as Custom { kind: UnexpectedEof, error:
  // "failed to fill whole buffer" }.
  return std::string("Custom { kind: ") + kind_name(kind_) + ", error: \"" + text_ + "\" }";
}

}  // namespace platform
