/*
 * Compiles the text of a page into statements and key bindings, and expands the markup in its
 * texts. ParsePage splits the text into lines and tokens and hands each line to ParseStatement,
 * which looks its word up in Shapes and reads the arguments the entry describes. Errors travel
 * back as text, and ParsePage adds the line number; the first one ends the work. ExpandMarkup
 * serves twice: while a page is parsed, to find bad markup with an empty context, and for callers
 * that have a real context to fill in.
 */
#include "tools/kota-host/Page.h"

#include <array>
#include <charconv>
#include <span>

#include "platform/base/Ascii.h"
#include "platform/base/Tokens.h"
#include "protocol/HostEncoder.h"
#include "protocol/PacketFields.h"
#include "ui/ListDialog.h"

namespace kota::host {

namespace {

using platform::Token;

inline constexpr int NumberLow = -32768, NumberHigh = 65535;  // what a word can carry
inline constexpr int ColourCodeHighest = 43;
inline constexpr int ListFlagsAll =
    listflag::Quit | listflag::Topics | listflag::Reset | listflag::Index | listflag::Edit;
// A longer title makes the list box's packet more than the 32 words the terminal takes.
inline constexpr size_t ListTitleLimit = 61;

// What a numeric argument may be: what the terminal can place or draw. A value outside it would
// be moved to the screen's edge or left out there, so the page compiler refuses it.
struct Range {
  int low = NumberLow, high = NumberHigh;
  std::string_view what;
  // Tested as well as low and high. For the list box's buttons 16 lies within the range but is not
  // among the allowed bits, so only this mask refuses it.
  int bits = 0;  // when not 0, the only bits the value may have
};
constexpr Range Column{1, 80, "a column"};
constexpr Range Row{1, 24, "a row"};  // the terminal places the cursor on rows 1 to 24 only
constexpr Range X{0, 639, "an x"};
constexpr Range Y{0, 479, "a y"};
constexpr Range Colour{0, 15, "a colour"};
constexpr Range Radius{0, 800, "a radius"};  // 800 reaches every corner from every point
constexpr Range Entry{0, 15, "a palette entry"};
constexpr Range Level{0, 63, "a colour level"};
constexpr Range IconX{0, 592, "an icon's x"};  // the whole 48 x 48 icon on the screen
constexpr Range IconY{0, 432, "an icon's y"};
constexpr Range Capacity{50, 1000, "a list box's capacity"};
constexpr Range Flags{0, ListFlagsAll, "a list box's buttons", ListFlagsAll};

// The shape of each statement: its word, then one letter per argument: n a number, s a string,
// w a word (a name), k one character; a trailing '?' makes the last argument optional. Numbers
// have their range beside them, in order.
struct Shape {
  std::string_view word;
  Op op;
  std::string_view args;
  // Indexed by the argument's position, not by a count of the numbers: an argument that is no
  // number and stands before one needs an empty Range in its place, as icon has for its name.
  std::array<Range, 5> ranges{};
};

// The count must match the entries: too few would leave blank shapes at the end that an empty word
// could match. goto and on share one Op, so code that must tell them apart compares the word.
constexpr std::array<Shape, 29> Shapes = {{
    {"cls", Op::Cls, ""},
    {"colour", Op::Colour, "n", {Colour}},
    {"at", Op::At, "nn", {Column, Row}},
    {"text", Op::Text, "s?"},
    {"write", Op::Write, "s"},
    {"ts", Op::Ts, "s"},
    {"line", Op::Line, "nnnnn", {X, Y, X, Y, Colour}},
    {"box", Op::Box, "nnnnn", {X, Y, X, Y, Colour}},
    {"circle", Op::Circle, "nnnn", {X, Y, Radius, Colour}},
    {"paint", Op::Paint, "nnnn", {X, Y, Colour, Colour}},
    {"plot", Op::Plot, "nnn", {X, Y, Colour}},
    {"draw", Op::Draw, "s"},
    {"play", Op::Play, "s"},
    {"palette", Op::Palette, "nnn", {Entry, Level, Level}},
    {"icon", Op::Icon, "wnn", {Range{}, IconX, IconY}},  // options follow: over, key K, label "..."
    {"iconify", Op::Iconify, ""},
    {"list", Op::List, "nns", {Capacity, Flags}},
    {"item", Op::Item, "s"},
    {"login", Op::Login, ""},
    {"ask", Op::Ask, "ks"},
    {"choose", Op::Choose, ""},
    {"choose-file", Op::ChooseFile, "s"},
    {"stats", Op::Stats, "ss?"},
    {"download", Op::Download, "w?"},
    {"zmodem-send", Op::ZmodemSend, "w?"},
    {"zmodem-receive", Op::ZmodemReceive, ""},
    {"goodbye", Op::Goodbye, ""},
    {"goto", Op::Goto, "w"},
    {"on", Op::Goto, ""},  // on KEY goto PAGE, read apart
}};

// The lengths the terminal takes whole: longer ones are cut, or the packet is left out.
std::string TextTooLong(const Statement& st) {
  // Gives an empty string when the text fits. The name in what is read through data() up to its
  // closing zero, so it must be a string literal, as in the calls below.
  auto limit = [&](std::string_view what, const std::string& text, size_t most) -> std::string {
    if (text.size() <= most) return {};
    return what.data() + std::string(" is at most ") + std::to_string(most) + " characters, not " +
           std::to_string(text.size());
  };
  switch (st.op) {
    case Op::List:
      return limit("a list box's title", st.text, ListTitleLimit);
    case Op::Icon:
      return limit("an icon's name", st.name, IconNameLength);
    case Op::Stats:
      if (std::string e = limit("a line of the panel", st.text, StatsLineLength); !e.empty())
        return e;
      return limit("a line of the panel", st.text2, StatsLineLength);
    default:
      return {};
  }
}

// Letters become capitals, so q and Q are the same key, 81. The words enter and any have codes of
// their own; a blank, a control character or any longer word is refused.
bool ParseKey(const std::string& word, int& key) {
  if (word == "enter") {
    key = EnterKey;
  } else if (word == "any") {
    key = AnyKey;
  } else if (word.size() == 1 && static_cast<uint8_t>(word[0]) > ' ' &&
             static_cast<uint8_t>(word[0]) < 127) {
    key = static_cast<uint8_t>(UpperCase(word[0]));
  } else {
    return false;
  }
  return true;
}

// The icon's options after its name and place.
bool ReadIconOptions(const std::vector<Token>& t, size_t i, Statement& st, std::string& error) {
  // Options may come in any order, and i steps over each one with its value. After icon disk 10
  // 20, the words key d label "Open" set key to 68 and text2 to Open. The test of i against the
  // size must stand before each look at t[i].
  while (i < t.size()) {
    const Token& word = t[i++];
    if (!word.quoted && word.text == "over") {
      st.over = true;
    } else if (!word.quoted && word.text == "key" && i < t.size() && !t[i].quoted &&
               t[i].text.size() == 1 && t[i].text[0] != '\r') {
      st.key = static_cast<uint8_t>(UpperCase(t[i++].text[0]));
    } else if (!word.quoted && word.text == "label" && i < t.size() && t[i].quoted) {
      st.text2 = t[i++].text;
    } else {
      error = "icon takes: NAME X Y [over] [key K] [label \"TEXT\"]";
      return false;
    }
  }
  // Tested after the loop, so that the label may be written before the key.
  if (!st.text2.empty() && st.key == 0) {
    error = "an icon's label needs a key (the label follows the key on the line)";
    return false;
  }
  return true;
}

bool ParseStatement(const std::vector<Token>& t, Statement& st, Page& page, std::string& error) {
  // The caller must pass at least one token; ParsePage skips empty lines for that reason.
  if (t[0].quoted) {
    error = "a line starts with a statement, not a string";
    return false;
  }
  const Shape* shape = nullptr;
  for (const Shape& s : Shapes) {
    if (s.word == t[0].text) shape = &s;
  }
  if (shape == nullptr) {
    error = "unknown statement " + t[0].text;
    return false;
  }
  st.op = shape->op;
  // on has a fixed form of four words and fills the page's bindings instead of st, so it leaves
  // before the general reading of arguments.
  if (shape->word == "on") {
    int key = 0;
    if (t.size() != 4 || t[1].quoted || !ParseKey(t[1].text, key) || t[2].quoted ||
        t[2].text != "goto" || t[3].quoted || !ValidPageName(t[3].text)) {
      error = "on takes: KEY goto PAGE (KEY one character, enter or any)";
      return false;
    }
    // ParseKey has already made capitals of letters, so on q and on Q in one page count as the
    // same key and are refused here.
    if (page.bindings.contains(key)) {
      error = "key " + t[1].text + " is bound twice";
      return false;
    }
    page.bindings[key] = Binding{t[3].text, st.line};
    return true;
  }
  const std::string_view args = shape->args;
  const bool optionalLast = !args.empty() && args.back() == '?';
  // The '?' is a mark and no argument: "ss?" has three characters but wants 2, and one string is
  // enough.
  const size_t wanted = args.size() - (optionalLast ? 1 : 0);
  const size_t given = t.size() - 1;
  const bool openEnded = st.op == Op::Icon;
  // Too many or too few arguments are refused, with one exception: icon may have more than its
  // three, because its options follow, but not fewer.
  if (given > wanted || given + (optionalLast ? 1 : 0) < wanted) {
    if (!openEnded || given < wanted) {
      error = std::string(shape->word) + " takes " + std::to_string(wanted) + " argument" +
              (wanted == 1 ? "" : "s");
      return false;
    }
  }
  platform::ArgumentReader in{std::span(t).subspan(1)};
  bool firstString = true;
  // Stops at what was given, so an optional argument left out keeps its field as it was. The
  // reader goes through the tokens in step with the letters.
  for (size_t a = 0; a < wanted && a < given; ++a) {
    const std::string argument =
        "argument " + std::to_string(a + 1) + " of " + std::string(shape->word);
    switch (args[a]) {
      case 'n': {
        int v = 0;
        // Two tests in turn: first whether it is a whole number a word can carry, then whether it
        // fits this argument. at 81 5 passes the first and fails the second, since a column ends
        // at 80.
        if (in.Number(NumberLow, NumberHigh, v) != platform::ArgumentFault::None) {
          error = argument + " must be a whole number from -32768 to 65535";
          return false;
        }
        const Range& range = shape->ranges[a];
        if (v < range.low || v > range.high) {
          error = argument + ", " + std::string(range.what) + ", must be from " +
                  std::to_string(range.low) + " to " + std::to_string(range.high) + ", not " +
                  std::to_string(v);
          return false;
        }
        if (range.bits != 0 && (v & ~range.bits) != 0) {
          error =
              argument + ", " + std::string(range.what) + ", must be a sum of 1, 2, 4, 8 and 16384";
          return false;
        }
        st.numbers.push_back(v);
        break;
      }
      case 's':
        // The first string goes to text and the second to text2. icon takes no string among these
        // arguments, which leaves text2 free for its label.
        if (in.String(firstString ? st.text : st.text2) != platform::ArgumentFault::None) {
          error = argument + " must be a string in double quotes";
          return false;
        }
        firstString = false;
        break;
      case 'w':
        if (in.Word(st.name) != platform::ArgumentFault::None) {
          error = argument + " must be a name";
          return false;
        }
        break;
      case 'k': {
        std::string key;
        if (in.Word(key) != platform::ArgumentFault::None || key.size() != 1) {
          error = std::string(shape->word) + " needs one character first";
          return false;
        }
        // Kept as written, whereas the keys of on and icon are turned into capitals.
        st.key = static_cast<uint8_t>(key[0]);
        break;
      }
    }
  }
  if (error = TextTooLong(st); !error.empty()) return false;
  // Tokens 0 to 3 are icon, the name, x and y, so the options begin at 4.
  if (st.op == Op::Icon) return ReadIconOptions(t, 4, st, error);
  if (st.op == Op::Goto && !ValidPageName(st.name)) {
    error = "a page name has lower-case letters, digits and '-'";
    return false;
  }
  // Texts are checked once here, so a call never meets bad markup.
  if (st.op == Op::Text || st.op == Op::Write) {
    // The expanded text is thrown away. An empty context is enough for the check, because no error
    // depends on what the context holds.
    std::string out;
    if (!ExpandMarkup(st.text, MarkupContext{}, out, error)) return false;
  }
  return true;
}

// The colour names of the markup, each the colour code that gives that palette colour.
struct ColourName {
  std::string_view name;
  int code;
};
constexpr std::array<ColourName, 16> ColourNames = {{
    {"grey", 0},
    {"lightcyan", 1},
    {"yellow", 2},
    {"magenta", 3},
    {"white", 4},
    {"lightgreen", 5},
    {"lightred", 6},
    {"lightblue", 7},
    {"brown", 8},
    {"cyan", 9},
    {"green", 10},
    {"lightmagenta", 11},
    {"blue", 16},
    {"red", 17},
    {"brightblue", 36},
    {"brightwhite", 43},
}};

}  // namespace

std::string Printable(std::string_view s) {
  std::string out;
  for (const char c : s) {
    // Only bytes 32 to 126 stay. ExpandMarkup passes each value of the context through here, so
    // control codes in a user's name or reply do not reach the output.
    if (static_cast<uint8_t>(c) >= ' ' && static_cast<uint8_t>(c) < 127) out += c;
  }
  return out;
}

bool ValidPageName(std::string_view name) {
  // Neither '/' nor '.' can occur in a valid name, so it cannot hold a path or a file ending.
  if (name.empty() || name.size() > PageNameLimit) return false;
  for (const char c : name) {
    if (!((c >= 'a' && c <= 'z') || platform::IsDigit(c) || c == '-')) return false;
  }
  return true;
}

bool ExpandMarkup(std::string_view text, const MarkupContext& context, std::string& out,
                  std::string& error) {
  // Appends to out without clearing it, and leaves what was done so far there on an error. Values
  // put in are not scanned again, so a brace in a user's reply stays a plain character. A single
  // '}' outside markup is copied as it is.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      out += '}';
      ++i;
      continue;
    }
    if (c != '{') {
      out += c;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      ++i;
      continue;
    }
    const size_t close = text.find('}', i);
    if (close == std::string_view::npos) {
      error = "a '{' without its '}' (write {{ for the brace itself)";
      return false;
    }
    // For {colour 4} at the start of a text close is 9 and inner is "colour 4", which gives the
    // word colour and the argument 4. Setting i to close lets the loop go on right after the
    // brace.
    const std::string_view inner = text.substr(i + 1, close - i - 1);
    i = close;
    const size_t space = inner.find(' ');
    const std::string_view word = inner.substr(0, space);
    const std::string_view arg =
        space == std::string_view::npos ? std::string_view{} : inner.substr(space + 1);
    if (word == "colour") {
      int code = -1;
      const auto [ptr, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), code);
      // ptr must have reached the end, so {colour 4x} is refused and not read as 4.
      if (ec != std::errc() || ptr != arg.data() + arg.size() || code < 0 ||
          code > ColourCodeHighest) {
        error = "{colour N} takes a colour code from 0 to 43";
        return false;
      }
      out += ColourCode(code);
    } else if (word == "hot") {
      // One letter or '?', or digits and blanks; the terminal boxes it and sends it on a click.
      const bool letter = arg.size() == 1 && ((arg[0] >= 'A' && arg[0] <= 'Z') ||
                                              (arg[0] >= 'a' && arg[0] <= 'z') || arg[0] == '?');
      // Starts false for an empty argument, since the loop below would find nothing wrong with it.
      bool digits = !arg.empty();
      for (const char d : arg) digits = digits && ((d >= '0' && d <= '9') || d == ' ');
      if (!letter && !digits) {
        error = "{hot X} takes one letter, '?', or digits";
        return false;
      }
      out += static_cast<char>(HotTextMark);
      out += arg;
    } else if (arg.empty() && word == "user") {
      out += Printable(context.user);
    } else if (arg.empty() && word == "login") {
      out += Printable(context.login);
    } else if (arg.empty() && word == "reply") {
      out += Printable(context.reply);
    } else if (arg.empty() && word == "file") {
      out += Printable(context.file);
    } else {
      // Names here take no argument. {user x} or {red 1} therefore matches nothing and ends as
      // unknown markup.
      bool found = false;
      for (const ColourName& n : ColourNames) {
        if (arg.empty() && n.name == word) {
          out += ColourCode(n.code);
          found = true;
        }
      }
      if (!found) {
        error = "unknown markup {" + std::string(inner) + "}";
        return false;
      }
    }
  }
  return true;
}

bool ParsePage(std::string_view text, Page& page, PageError& error) {
  page.statements.clear();
  page.bindings.clear();
  if (text.size() > PageFileLimit) {
    error = {0, "the page is larger than " + std::to_string(PageFileLimit) + " bytes"};
    return false;
  }
  std::vector<Token> tokens;
  int lineNumber = 0;
  size_t start = 0;
  // The <= lets the last line through without a line feed. For "cls\n", of size 4, a second pass
  // at start 4 finds an empty line, which is skipped, and start 5 ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    std::string message;
    if (!platform::SplitTokens(line, tokens, message)) {
      error = {lineNumber, message};
      return false;
    }
    if (tokens.empty()) continue;
    Statement st;
    // Set before the parsing, because a binding made there copies it.
    st.line = lineNumber;
    if (!ParseStatement(tokens, st, page, message)) {
      error = {lineNumber, message};
      return false;
    }
    // The binding is already in the page; on is no statement and does not count towards the limit.
    if (tokens[0].text == "on") continue;
    // Tested before the statement is added, so a page with exactly PageStatementLimit statements
    // is still accepted.
    if (page.statements.size() >= PageStatementLimit) {
      error = {lineNumber,
               "a page holds at most " + std::to_string(PageStatementLimit) + " statements"};
      return false;
    }
    page.statements.push_back(std::move(st));
  }
  return true;
}

}  // namespace kota::host
