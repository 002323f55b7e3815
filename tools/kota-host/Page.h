#pragma once
// A page of the demo host: a small text file of statements, one a line, that say what the
// caller sees and what the host waits for. docs/host-pages.md describes the format.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kota::host {

inline constexpr size_t PageFileLimit = 256 * 1024;  // bytes of one page file
inline constexpr size_t PageStatementLimit = 4096;
inline constexpr size_t PageNameLimit = 32;

enum class Op : uint8_t {
  // Output.
  Cls,
  Colour,
  At,
  Text,   // ordinary output with markup, then CR LF
  Write,  // ordinary output with markup
  Ts,     // the text command
  Line,
  Box,
  Circle,
  Paint,
  Plot,
  Draw,
  Play,
  Palette,
  Icon,
  Iconify,
  List,  // starts a list box
  Item,
  // Output, then the host waits for the caller.
  Login,
  Ask,
  Choose,
  ChooseFile,
  Stats,
  // Transfers.
  Download,
  ZmodemSend,
  ZmodemReceive,
  // The call.
  Goodbye,
  Goto,
};

struct Statement {
  Op op = Op::Cls;
  int line = 0;              // in the page file, from 1
  std::vector<int> numbers;  // the numeric arguments in order
  std::string text;          // the string argument (a text, a macro, a title, a question)
  std::string text2;         // a second string (the statistics panel's second line, a label)
  std::string name;          // an icon, a file or a page name
  uint8_t key = 0;           // icon hot key, ask default
  bool over = false;         // icon combined with the screen
};

// What a key does once the page has been shown: goes to another page.
struct Binding {
  std::string page;
  int line = 0;
};

inline constexpr int AnyKey = 256;   // a binding for every key not bound otherwise
inline constexpr int EnterKey = 13;  // Enter, or the right mouse button

struct Page {
  std::string name;
  std::vector<Statement> statements;
  std::map<int, Binding> bindings;  // by upper-cased key, or AnyKey
};

struct PageError {
  int line = 0;
  std::string message;
};

// Parses a whole page. On the first bad line, returns false with its number and the reason.
bool ParsePage(std::string_view text, Page& page, PageError& error);

// What the markup of a text refers to during a call.
struct MarkupContext {
  std::string user = "guest";
  std::string login;  // how the login went, in a sentence
  std::string reply;  // the caller's last answer
  std::string file;   // the file last chosen
};

// Expands the markup of a text ({yellow}, {colour N}, {hot X}, {user}, ...) into the bytes of
// ordinary output. False with a reason when the markup is bad.
bool ExpandMarkup(std::string_view text, const MarkupContext& context, std::string& out,
                  std::string& error);

// What came from a caller, as it may be shown: printable ASCII only, every control byte left out.
std::string Printable(std::string_view text);

// A page name: lower-case letters, digits and '-', up to PageNameLimit characters.
bool ValidPageName(std::string_view name);

}  // namespace kota::host
