#pragma once
// The words and strings of one line of a statement language (the headless machine's scripts,
// the demo host's pages), and the reader of a statement's arguments by their shapes.
//
// A line is words and strings parted by blanks (space, tab, CR); `#` outside a string starts a
// comment. A string is in double quotes with the escapes \\ \" \r \n \t \e (byte 27) and \xHH,
// and is followed by a blank, a comment or the end of the line; a word holds no quote.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kota::platform {

struct Token {
  bool quoted = false;  // a string, its escapes read
  std::string text;
};

// Splits one line into its tokens (tokens is emptied first). False with the reason when the
// line cannot be split.
bool SplitTokens(std::string_view line, std::vector<Token>& tokens, std::string& error);

// What is wrong with an argument that was not read.
enum class ArgumentFault : uint8_t {
  None,
  Missing,  // there are no more arguments
  Shape,    // the argument is of another shape
  Range,    // a whole number outside the range asked for
};

// Reads a statement's arguments in order, each by the shape the statement gives it. A read
// that fails takes nothing, so Next() is then the argument that the fault is about; each
// language words its own messages.
class ArgumentReader {
 public:
  explicit ArgumentReader(std::span<const Token> args) : args_(args) {}

  size_t Left() const { return args_.size() - next_; }
  // The next argument, or nullptr when none is left.
  const Token* Next() const { return next_ < args_.size() ? &args_[next_] : nullptr; }
  // Takes the next argument as it is; only while Left() is not 0.
  const Token& Take() { return args_[next_++]; }

  ArgumentFault String(std::string& out);  // a string in double quotes
  ArgumentFault Word(std::string& out);    // a word, not in quotes
  ArgumentFault Name(std::string& out);    // a word or a string that is not empty
  // A whole number from low to high. Range when it is a whole number outside them, with out
  // set to it.
  ArgumentFault Number(int low, int high, int& out);

 private:
  std::span<const Token> args_;
  size_t next_ = 0;
};

}  // namespace kota::platform
