/*
 * Cuts one line of text into words and quoted strings, then hands them out as typed arguments.
 * SplitTokens stops at the first fault, leaving a message in error and the tokens before it in the
 * vector. The ArgumentReader methods test the token Next gives before consuming it, so a fault of
 * the wrong shape leaves it for another method to try.
 */
#include "platform/base/Tokens.h"

#include <charconv>
#include <utility>

#include "platform/base/Ascii.h"

namespace kota::platform {

namespace {

// Carriage return counts too, unlike in IsBlank, so a line ending in CR LF leaves no stray byte in
// its last word.
bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The byte an escape stands for, after its backslash at line[i]; i moves past it.
bool ReadEscape(std::string_view line, size_t& i, std::string& text, std::string& error) {
  // The two strings pair by position: the n in From is at index 3, where To holds the line feed.
  static constexpr std::string_view From = "\\\"rnte", To = "\\\"\r\n\t\x1b";
  const char e = line[i++];
  if (const size_t k = From.find(e); k != std::string_view::npos) {
    text += To[k];
    return true;
  }
  if (e != 'x') {
    error = std::string("unknown escape \\") + e;
    return false;
  }
  // Both digits are bounds-checked, as the line may end early; \x41 gives 4 * 16 + 1 = 65, an A.
  const int high = i < line.size() ? HexDigitValue(line[i]) : -1;
  const int low = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
  if (high < 0 || low < 0) {
    error = "\\x needs two hex digits";
    return false;
  }
  text += static_cast<char>(high * 16 + low);
  i += 2;
  return true;
}

}  // namespace

bool SplitTokens(std::string_view line, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (Blank(c)) {
      ++i;
      continue;
    }
    if (c == '#') break;
    Token token;
    if (c == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char s = line[i++];
        if (s == '"') {
          closed = true;
          break;
        }
        if (s != '\\') {
          token.text += s;
        } else if (i < line.size() && !ReadEscape(line, i, token.text, error)) {
          return false;
        }
      }
      if (!closed) {
        error = "a string is not closed";
        return false;
      }
      if (i < line.size() && !Blank(line[i]) && line[i] != '#') {
        error = "a string must be followed by a blank";
        return false;
      }
    } else {
      // A # ends a word even without a blank before it: ab#c gives ab.
      while (i < line.size() && !Blank(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          error = "a quote inside a word";
          return false;
        }
        token.text += line[i++];
      }
    }
    tokens.push_back(std::move(token));
  }
  return true;
}

ArgumentFault ArgumentReader::String(std::string& out) {
  const Token* t = Next();
  if (t == nullptr) return ArgumentFault::Missing;
  if (!t->quoted) return ArgumentFault::Shape;
  out = Take().text;
  return ArgumentFault::None;
}

ArgumentFault ArgumentReader::Word(std::string& out) {
  const Token* t = Next();
  if (t == nullptr) return ArgumentFault::Missing;
  if (t->quoted) return ArgumentFault::Shape;
  out = Take().text;
  return ArgumentFault::None;
}

ArgumentFault ArgumentReader::Name(std::string& out) {
  const Token* t = Next();
  if (t == nullptr) return ArgumentFault::Missing;
  if (t->text.empty()) return ArgumentFault::Shape;
  out = Take().text;
  return ArgumentFault::None;
}

ArgumentFault ArgumentReader::Number(int low, int high, int& out) {
  const Token* t = Next();
  if (t == nullptr) return ArgumentFault::Missing;
  if (t->quoted) return ArgumentFault::Shape;
  int value = 0;
  const char* end = t->text.data() + t->text.size();
  const auto [ptr, ec] = std::from_chars(t->text.data(), end, value);
  // Trailing characters, as in 12x, and values too large for int are both Shape, not Range.
  if (ec != std::errc() || ptr != end) return ArgumentFault::Shape;
  // Stored before the range check, so out changes even on Range, while the token stays unconsumed.
  out = value;
  if (value < low || value > high) return ArgumentFault::Range;
  ++next_;
  return ArgumentFault::None;
}

}  // namespace kota::platform
