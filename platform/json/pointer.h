// A JSON Pointer (RFC 6901) split into its reference tokens once, so that a
// pointer used again and again (the paths of a stored patch format) is not
// re-read on every use.
//
// "" names the whole document; otherwise each token follows a '/', and inside
// a token "~1" stands for '/' and "~0" for '~'. Any other '~', or a non-empty
// pointer that does not start with '/', makes the pointer invalid. An invalid
// pointer is kept (with its text) rather than refused: it is only an error
// when an operation uses it, and then it names no place at all.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace platform::json {

class Pointer {
 public:
  // One reference token, unescaped.
  struct Token {
    static constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();

    std::string name;
    // The array index the token spells: "0" or digits without a leading zero
    // that fit a size_t ("01", "+1", "1e0" and "-" are not indexes);
    // kNoIndex for any other token.
    std::size_t index = kNoIndex;

    bool is_end_of_array() const { return name == "-"; }
  };

  Pointer() = default;
  explicit Pointer(std::string text);

  const std::string& text() const { return text_; }
  // Reads as its text wherever text is wanted (hashing a table of pointers,
  // comparing it with the texts it was built from).
  operator const std::string&() const { return text_; }  // NOLINT(google-explicit-constructor)
  bool valid() const { return valid_; }
  // Empty for the whole document (and for an invalid pointer).
  const std::vector<Token>& tokens() const { return tokens_; }

  // True when this pointer names a place strictly inside the value at
  // `ancestor`. Pointers share tokens textually, so this is a text prefix that
  // ends at a '/' boundary.
  bool is_proper_descendant_of(const Pointer& ancestor) const;

  friend bool operator==(const Pointer& a, const Pointer& b) { return a.text_ == b.text_; }
  friend bool operator==(const Pointer& a, std::string_view text) { return a.text_ == text; }

 private:
  std::string text_;
  std::vector<Token> tokens_;
  bool valid_ = true;
};

}  // namespace platform::json
