/*
 * Parses pointer text once, at construction, into unescaped tokens, and reads each token's array
 * index up front. Any bad character clears the tokens and marks the pointer invalid, while its
 * text is kept.
 */
#include "platform/json/pointer.h"

#include <charconv>
#include <utility>

namespace platform::json {

namespace {

// Returns kNoIndex for empty tokens and for leading zeros other than "0" alone. from_chars into
// size_t rejects signs and overflow, and the end check rejects trailing text: "1e0" stops at 'e',
// so it is no index.
std::size_t parse_index(std::string_view token) {
  if (token.empty() || (token.size() > 1 && token.front() == '0')) return Pointer::Token::kNoIndex;
  std::size_t index = 0;
  auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
  if (error != std::errc() || end != token.data() + token.size()) return Pointer::Token::kNoIndex;
  return index;
}

}  // namespace

Pointer::Pointer(std::string text) : text_(std::move(text)) {
  std::string_view rest = text_;
  while (!rest.empty()) {
    if (rest.front() != '/') {
      valid_ = false;
      break;
    }
    rest.remove_prefix(1);
    // A token runs to the next '/' or to the end. An empty token ("/" or "//") is kept as an empty
    // name.
    const std::size_t end = rest.find('/');
    const std::string_view raw = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    Token& token = tokens_.emplace_back();
    token.name.reserve(raw.size());
    // Escapes are decoded left to right, one pair at a time, so "~01" becomes "~1".
    for (std::size_t i = 0; i < raw.size() && valid_; ++i) {
      if (raw[i] != '~') {
        token.name += raw[i];
      } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.name += raw[++i] == '0' ? '~' : '/';
      } else {
        valid_ = false;
      }
    }
    if (!valid_) break;
    // The index is read from the unescaped name.
    token.index = parse_index(token.name);
  }
  if (!valid_) tokens_.clear();
}

bool Pointer::is_proper_descendant_of(const Pointer& ancestor) const {
  const std::string& from = ancestor.text_;
  // The '/' check rejects "/ab" under "/a". With ancestor "", any non-empty valid text starts with
  // '/', so it qualifies.
  return text_.size() > from.size() && text_.compare(0, from.size(), from) == 0 && text_[from.size()] == '/';
}

}  // namespace platform::json
