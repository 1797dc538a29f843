// An input/output failure: either an operating-system error (an errno value
// with the system's description) or a custom failure with its own text, such
// as a short read ("failed to fill whole buffer") or a decompression error.
//
// message() is what users see: "<description> (os error <n>)" for an OS error,
// the text alone otherwise. debug() is the longer form printed to operators.
#pragma once

#include <string>

namespace platform {

class IoError {
 public:
  enum class Kind { Os, UnexpectedEof, InvalidData, Other };

  IoError() = default;
  static IoError from_errno(int code);
  // The error of an exact read that met the end of its input.
  static IoError unexpected_eof();
  static IoError custom(Kind kind, std::string text);

  Kind kind() const { return kind_; }
  int os_code() const { return code_; }
  std::string message() const;
  std::string debug() const;

 private:
  Kind kind_ = Kind::Other;
  int code_ = 0;
  std::string text_;
};

}  // namespace platform
