/*
 * Checks the splitting of a line into words and quoted strings, then the typed reading of such
 * tokens as arguments. The first test compares each line with either its tokens or its error text;
 * the second walks one reader along a single line, so each check depends on what the earlier ones
 * took.
 */
#include "platform/base/Tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kota::platform {
namespace {

// A line as its tokens, strings marked by their quotes: ["a b"] word.
std::string Shown(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    if (!out.empty()) out += ' ';
    out += t.quoted ? "[" + t.text + "]" : t.text;
  }
  return out;
}

TEST(Tokens, LinesSplitIntoWordsAndStringsOrSayWhyNot) {
  struct Case {
    std::string line;
    std::string tokens;  // when the line splits
    std::string error;   // when it does not
  };
  // A '#' ends the line even in the middle of a word, but inside quotes it is plain text. The
  // expected "\x1b" and "A" are separate literals because a hex escape would otherwise take the A
  // as another digit.
  const std::vector<Case> cases = {
      {"  host\t\"a b\"\r", "host [a b]", ""},
      {R"(w "\\\"\r\n\t\e\x41\xfF" # "no string")",
       "w [\\\"\r\n\t\x1b"
       "A\xff]",
       ""},
      {"key Esc#tight", "key Esc", ""},
      {R"("" "#" x)", "[] [#] x", ""},
      {"# only a comment", "", ""},
      {"", "", ""},
      {R"(host "open)", "", "a string is not closed"},
      {R"(host "ends in \)", "", "a string is not closed"},
      {R"(host "\q")", "", "unknown escape \\q"},
      {R"(host "\x4")", "", "\\x needs two hex digits"},
      {R"(host "\xg0")", "", "\\x needs two hex digits"},
      {R"(host "a"b)", "", "a string must be followed by a blank"},
      {R"(host ab"c")", "", "a quote inside a word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Starts with a stale token, so a split that only appended would fail, even for the empty
    // line.
    std::vector<Token> tokens = {Token{true, "left from before"}};
    std::string error;
    EXPECT_EQ(SplitTokens(c.line, tokens, error), c.error.empty());
    EXPECT_EQ(error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(Shown(tokens), c.tokens);
    }
  }
}

TEST(Tokens, ArgumentsAreReadByShapeAndAFaultTakesNothing) {
  std::vector<Token> tokens;
  std::string error;
  ASSERT_TRUE(SplitTokens(R"(12 "s" word -3 70000 "" 9x)", tokens, error));
  ArgumentReader in(tokens);
  int n = 0;
  std::string text;
  EXPECT_EQ(in.String(text), ArgumentFault::Shape);  // 12 is a word
  EXPECT_EQ(in.Number(1, 20, n), ArgumentFault::None);
  EXPECT_EQ(n, 12);
  EXPECT_EQ(in.Word(text), ArgumentFault::Shape);  // "s" is a string
  EXPECT_EQ(in.Number(0, 1, n), ArgumentFault::Shape);
  EXPECT_EQ(in.Name(text), ArgumentFault::None);
  EXPECT_EQ(text, "s");
  EXPECT_EQ(in.Word(text), ArgumentFault::None);
  EXPECT_EQ(text, "word");
  // A number out of range is still stored: n becomes -3 although the limits are 0 to 10, and the
  // token stays for the next call.
  EXPECT_EQ(in.Number(0, 10, n), ArgumentFault::Range);
  EXPECT_EQ(n, -3);
  EXPECT_EQ(in.Next()->text, "-3");  // still there
  EXPECT_EQ(in.Number(-3, 0, n), ArgumentFault::None);
  EXPECT_EQ(in.Number(-32768, 65535, n), ArgumentFault::Range);
  EXPECT_EQ(n, 70000);
  // The range fault left 70000 in place, so it has to be skipped by hand before the empty string
  // can be read.
  in.Take();
  EXPECT_EQ(in.Name(text), ArgumentFault::Shape);  // an empty string names nothing
  EXPECT_EQ(in.String(text), ArgumentFault::None);
  EXPECT_EQ(text, "");
  EXPECT_EQ(in.Number(0, 100, n), ArgumentFault::Shape);  // 9x is no whole number
  EXPECT_EQ(in.Left(), 1u);
  in.Take();
  EXPECT_EQ(in.Next(), nullptr);
  // With no token left, the fault is Missing whatever shape was asked for.
  for (ArgumentFault f : {in.String(text), in.Word(text), in.Name(text), in.Number(0, 1, n)})
    EXPECT_EQ(f, ArgumentFault::Missing);
}

}  // namespace
}  // namespace kota::platform
