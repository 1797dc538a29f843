// Writing JSON text straight into a string: the cursor that Json values and
// trees (tree.h) are both written through, and the pieces they are made of
// (texts with their escapes, integers, reals, member names). Internal to
// platform/json.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::json::text {

inline constexpr char kHexDigits[] = "0123456789abcdef";

// How many bytes more than itself each byte of a text takes when written:
// 1 for the short escapes \" \\ \b \t \n \f \r, 5 for \u00xx (the other
// control characters), 0 for everything from 0x20 up (including '/', DEL and
// every byte of a multi-byte UTF-8 sequence), which is copied.
inline constexpr auto kEscapeExtra = [] {
  std::array<unsigned char, 256> extra{};
  for (int c = 0; c < 0x20; ++c) extra[c] = 5;
  for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) extra[c] = 1;
  return extra;
}();

inline bool needs_escape(unsigned char c) { return kEscapeExtra[c] != 0; }

// Whether eight bytes of a text hold one that needs an escape: a byte below
// 0x20, a '"' or a '\\' is there exactly when one of the three "has a byte
// below n" tests sets a high bit (a borrow can only mark bytes after a real
// hit, never raise one on its own).
inline bool word_needs_escape(const char* bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  std::uint64_t quote = word ^ (kOnes * '"');
  std::uint64_t backslash = word ^ (kOnes * '\\');
  std::uint64_t hits =
      ((word - kOnes * 0x20) & ~word) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash);
  return (hits & kHighBits) != 0;
}

// The first byte of [text, end) that needs an escape, or `end`. Texts are
// mostly plain, so they are checked eight bytes at a time.
inline const char* find_escape(const char* text, const char* end) {
  while (end - text >= 8 && !word_needs_escape(text)) text += 8;
  while (text != end && !needs_escape(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// Writes a byte's escape at `out` (room for six bytes) and returns its end.
inline char* put_escape(char* out, unsigned char c) {
  char short_form = 0;
  switch (c) {
    case '"': short_form = '"'; break;
    case '\\': short_form = '\\'; break;
    case '\b': short_form = 'b'; break;
    case '\t': short_form = 't'; break;
    case '\n': short_form = 'n'; break;
    case '\f': short_form = 'f'; break;
    case '\r': short_form = 'r'; break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
      std::memcpy(out, escape, sizeof escape);
      return out + sizeof escape;
    }
  }
  out[0] = '\\';
  out[1] = short_form;
  return out + 2;
}

// Room a float's text may take: the longest shortest form of a double is 24
// bytes ("-2.2250738585072014e-308"), and ".0" may be added to a plain one.
inline constexpr std::size_t kFloatRoom = 32;

// Writes a float's text at `text` (kFloatRoom bytes) and returns its end: a
// finite value's shortest round-trip form, adjusted so that it reads back as
// a float: "100" becomes "100.0", and the exponent loses its '+' and leading
// zeros ("1e+20" -> "1e20", "1e-07" -> "1e-7"); a value that is not finite is
// "null".
inline char* put_float(char* text, double value) {
  if (!std::isfinite(value)) {
    std::memcpy(text, "null", 4);
    return text + 4;
  }
  char* end = std::to_chars(text, text + kFloatRoom, value).ptr;
  char* exponent = static_cast<char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
  if (exponent == nullptr) {
    if (std::memchr(text, '.', static_cast<std::size_t>(end - text)) == nullptr) {
      std::memcpy(end, ".0", 2);
      end += 2;
    }
    return end;
  }
  char* out = exponent + 1;
  const char* digits = exponent + 1;
  if (*digits == '-') *out++ = *digits++;
  if (*digits == '+') ++digits;
  while (digits + 1 < end && *digits == '0') ++digits;
  std::memmove(out, digits, static_cast<std::size_t>(end - digits));
  return out + (end - digits);
}

// Writes text straight into a string's storage through a cursor instead of
// appending byte by byte. The string is lengthened ahead of the cursor a
// chunk at a time and cut back to what was written when the sink goes away.
// Lengthening fills the chunk, even within a capacity the caller reserved, so
// chunks follow what this sink has written (an answer's buffer holding many
// values already must not be filled far ahead for each small one).
class TextSink {
 public:
  explicit TextSink(std::string& out)
      : out_(out), start_(out.size()), cursor_(out.data() + out.size()), end_(cursor_) {}
  TextSink(const TextSink&) = delete;
  TextSink& operator=(const TextSink&) = delete;
  ~TextSink() { out_.resize(written()); }

  // The cursor, with room for at least `size` bytes after it.
  char* room(std::size_t size) {
    if (static_cast<std::size_t>(end_ - cursor_) < size) grow(size);
    return cursor_;
  }
  void advance_to(char* cursor) { cursor_ = cursor; }
  void put(char c) {
    *room(1) = c;
    ++cursor_;
  }
  void put(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    cursor_ += text.size();
  }

 private:
  static constexpr std::size_t kMinChunk = 256;
  static constexpr std::size_t kMaxChunk = 64 * 1024;

  std::size_t written() const { return static_cast<std::size_t>(cursor_ - out_.data()); }

  void grow(std::size_t size) {
    std::size_t written_so_far = written();
    std::size_t chunk = std::max(size, std::clamp(written_so_far - start_, kMinChunk, kMaxChunk));
    out_.resize(written_so_far + chunk);
    cursor_ = out_.data() + written_so_far;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  std::size_t start_;
  char* cursor_;
  char* end_;
};

inline void put_string(TextSink& sink, std::string_view text) {
  const char* from = text.data();
  const char* end = from + text.size();
  // Room for the text as it is and both quotes; each escape asks again for
  // its own bytes and the rest.
  char* out = sink.room(text.size() + 2);
  *out++ = '"';
  for (;;) {
    const char* stop = find_escape(from, end);
    std::memcpy(out, from, static_cast<std::size_t>(stop - from));
    out += stop - from;
    if (stop == end) break;
    sink.advance_to(out);
    out = sink.room(6 + static_cast<std::size_t>(end - stop - 1) + 1);
    out = put_escape(out, static_cast<unsigned char>(*stop));
    from = stop + 1;
  }
  *out++ = '"';
  sink.advance_to(out);
}

template <typename Integer>
inline void put_integer(TextSink& sink, Integer value) {
  // 20 digits and a sign at most.
  char* out = sink.room(24);
  sink.advance_to(std::to_chars(out, out + 24, value).ptr);
}

// A member's key with its quotes, the ':' after it and, for any member but
// the first, the ',' before it. Keys are short and plain nearly always: those
// are copied with one room check.
inline void put_key(TextSink& sink, std::string_view key, bool first) {
  const char* end = key.data() + key.size();
  if (find_escape(key.data(), end) != end) {
    if (!first) sink.put(',');
    put_string(sink, key);
    sink.put(':');
    return;
  }
  char* out = sink.room(key.size() + 4);
  if (!first) *out++ = ',';
  *out++ = '"';
  std::memcpy(out, key.data(), key.size());
  out += key.size();
  *out++ = '"';
  *out++ = ':';
  sink.advance_to(out);
}

// A real as write_json() writes it.
inline void put_real(TextSink& sink, double value) {
  char* out = sink.room(kFloatRoom);
  sink.advance_to(put_float(out, value));
}

}  // namespace platform::json::text
