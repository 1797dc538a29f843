/*
 * Checks Pointer against a table of texts. Each row gives validity and each token's unescaped name
 * and array index. It also checks end-of-array detection and the text-prefix descendant rule.
 */
#include "platform/json/pointer.h"

#include <gtest/gtest.h>

namespace platform::json {
namespace {

constexpr std::size_t kNoIndex = Pointer::Token::kNoIndex;

// tokens is empty for the root and for every invalid text.
struct PointerCase {
  const char* text;
  bool valid;
  std::vector<std::pair<std::string, std::size_t>> tokens;  // name, index
};

TEST(Pointer, SplitsUnescapesAndReadsIndexesOnce) {
  // "/ok/bad~x" shows that a bad escape after a good token still clears all tokens. "/" and "//"
  // show that empty tokens are kept, one per slash.
  const PointerCase cases[] = {
      {"", true, {}},
      {"/", true, {{"", kNoIndex}}},
      {"//", true, {{"", kNoIndex}, {"", kNoIndex}}},
      {"/a/0/b", true, {{"a", kNoIndex}, {"0", 0}, {"b", kNoIndex}}},
      {"/a~1b/m~0n/~01", true, {{"a/b", kNoIndex}, {"m~n", kNoIndex}, {"~1", kNoIndex}}},
      {"/12/01/+1/1e0/-", true, {{"12", 12}, {"01", kNoIndex}, {"+1", kNoIndex}, {"1e0", kNoIndex}, {"-", kNoIndex}}},
      {"/18446744073709551616", true, {{"18446744073709551616", kNoIndex}}},  // past size_t
      {"a", false, {}},
      {"/a~", false, {}},
      {"/a~2/b", false, {}},
      {"/ok/bad~x", false, {}},
  };
  for (const PointerCase& c : cases) {
    Pointer pointer(c.text);
    EXPECT_EQ(pointer.text(), c.text);
    EXPECT_EQ(pointer.valid(), c.valid) << c.text;
    // ASSERT keeps the loop from indexing past a shorter token list.
    ASSERT_EQ(pointer.tokens().size(), c.tokens.size()) << c.text;
    for (std::size_t i = 0; i < c.tokens.size(); ++i) {
      EXPECT_EQ(pointer.tokens()[i].name, c.tokens[i].first) << c.text;
      EXPECT_EQ(pointer.tokens()[i].index, c.tokens[i].second) << c.text;
    }
  }
  EXPECT_TRUE(Pointer("/-").tokens()[0].is_end_of_array());
  // "~0-" unescapes to "~-", which is not the dash token.
  EXPECT_FALSE(Pointer("/~0-").tokens()[0].is_end_of_array());
}

TEST(Pointer, ProperDescendantsShareATextPrefixEndingAtASlash) {
  EXPECT_TRUE(Pointer("/a/b").is_proper_descendant_of(Pointer("/a")));
  // The root is an ancestor of every non-empty pointer.
  EXPECT_TRUE(Pointer("/a/b").is_proper_descendant_of(Pointer("")));
  EXPECT_FALSE(Pointer("/a").is_proper_descendant_of(Pointer("/a")));
  // A shared prefix counts only when it ends at a '/'.
  EXPECT_FALSE(Pointer("/ab").is_proper_descendant_of(Pointer("/a")));
  EXPECT_FALSE(Pointer("/a").is_proper_descendant_of(Pointer("/a/b")));
}

}  // namespace
}  // namespace platform::json
