// The failure of a MessagePack decode. Its message() texts are seen by users
// (inside the store's "MSGPACKERR " errors), so each kind has a fixed form:
//
//   IoMarker        "IO error while reading marker: <io message>"
//   IoData          "IO error while reading data: <io message>"
//   WrongMarker     "wrong msgpack marker <marker debug name>"
//   OutOfRange      "numeric cast found out of range"
//   LengthMismatch  "array had incorrect length, expected <n>"
//   Uncategorized   "uncategorized error: <text>"
//   Syntax          the text alone, as built by the helpers below
//                   ("invalid type: X, expected Y", "missing field `f`", ...)
//   Utf8            "string found to be invalid utf8: <utf-8 error>"
//   DepthLimit      "depth limit exceeded"
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/io/io_error.h"

namespace platform::msgpack {

class DecodeError {
 public:
  enum class Kind { IoMarker, IoData, WrongMarker, OutOfRange, LengthMismatch, Uncategorized, Syntax, Utf8, DepthLimit };

  DecodeError() = default;

  static DecodeError io_marker(IoError io);
  static DecodeError io_data(IoError io);
  static DecodeError wrong_marker(std::string marker_debug_name);
  static DecodeError out_of_range();
  static DecodeError length_mismatch(std::uint32_t expected);
  static DecodeError uncategorized(std::string text);
  // `utf8_error_debug` is the UTF-8 error's own debug form (Utf8Error::debug());
  // when empty, debug() shows the message instead.
  static DecodeError utf8(std::string utf8_error_message, std::string utf8_error_debug = {});
  static DecodeError depth_limit();

  // Record-level failures: a value of the wrong type or shape for the record
  // being read. `unexpected` describes what was found, see
  // describe_unexpected() in reader.h.
  static DecodeError invalid_type(const std::string& unexpected, const std::string& expected);
  static DecodeError invalid_value(const std::string& unexpected, const std::string& expected);
  static DecodeError invalid_length(std::uint64_t length, const std::string& expected);
  static DecodeError missing_field(const std::string& name);
  static DecodeError duplicate_field(const std::string& name);
  static DecodeError custom(std::string text);

  Kind kind() const { return kind_; }
  const IoError& io() const { return details().io; }
  std::string message() const;
  // Operator-facing form: InvalidMarkerRead(<io debug>), InvalidDataRead(<io
  // debug>), TypeMismatch(Reserved), OutOfRange, LengthMismatch(3),
  // Uncategorized("..."), Syntax("..."), Utf8Error(<utf-8 error debug>),
  // DepthLimitExceeded.
  std::string debug() const;

 private:
  // The particulars live on the heap so that a DecodeError is two words:
  // readers return Expected<Item, DecodeError> for every item they decode,
  // and a small error type keeps that hot path cheap.
  struct Details {
    IoError io;
    std::string text;        // marker name, uncategorized/syntax text, utf-8 message
    std::string debug_text;  // the UTF-8 error's debug form
    std::uint32_t length = 0;
  };
  const Details& details() const;
  Details& mutable_details();

  Kind kind_ = Kind::Uncategorized;
  std::shared_ptr<Details> details_;
};

}  // namespace platform::msgpack
