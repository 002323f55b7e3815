/*
 * Turns the text of a script into a list of Statements, one for each line that holds tokens, and
 * stops at the first line it cannot read. ParseScript cuts the text into lines and tokens;
 * ParseStatement finds the statement's name in a table, and the kind found there decides which
 * arguments are read and into which fields. Arguments are taken strictly from left to right
 * through one StatementArguments, so the order of the reading calls is the script's syntax. A step
 * that fails writes its message into a shared string and returns false, and ParseScript adds the
 * line number.
 */
#include "platform/headless/Script.h"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <utility>

#include "platform/base/Ascii.h"
#include "platform/base/Tokens.h"
#include "platform/devices/LetterKeys.h"
#include "platform/devices/MouseDriver.h"
#include "platform/display/Geometry.h"

namespace kota::platform {

namespace {

// The most notches one wheel statement turns.
constexpr int WheelNotchLimit = 1000;

struct NamedKey {
  std::string_view name;
  Key key;
};

// Names match exactly, case included. The array's size must equal the number of rows: a larger one
// would leave entries with an empty name, which an empty key name would then match. The Alt+letter
// keys are not here; KeyByName works them out.
constexpr std::array<NamedKey, 28> NamedKeys = {{
    {"Enter", Key{13, 0}},
    {"Esc", Key{27, 0}},
    {"Backspace", Key{8, 0}},
    {"Tab", Key{9, 0}},
    {"F1", Key::Scan(scan::F1)},
    {"F2", Key::Scan(scan::F2)},
    {"F3", Key::Scan(scan::F3)},
    {"F4", Key::Scan(scan::F4)},
    {"F5", Key::Scan(scan::F5)},
    {"F6", Key::Scan(scan::F6)},
    {"F7", Key::Scan(scan::F7)},
    {"F8", Key::Scan(scan::F8)},
    {"F9", Key::Scan(scan::F9)},
    {"F10", Key::Scan(scan::F10)},
    {"Up", Key::Scan(scan::Up)},
    {"Down", Key::Scan(scan::Down)},
    {"Left", Key::Scan(scan::Left)},
    {"Right", Key::Scan(scan::Right)},
    {"Home", Key::Scan(scan::Home)},
    {"End", Key::Scan(scan::End)},
    {"PgUp", Key::Scan(scan::PgUp)},
    {"PgDn", Key::Scan(scan::PgDn)},
    {"Insert", Key::Scan(scan::Insert)},
    {"Delete", Key::Scan(scan::Delete)},
    {"Ctrl+Left", Key::Scan(scan::CtrlLeft)},
    {"Ctrl+Right", Key::Scan(scan::CtrlRight)},
    {"Shift+PgUp", ScrollbackPageUpKey},
    {"Shift+PgDn", ScrollbackPageDownKey},
}};

// Accepts a word only if the whole of it is a plain decimal number in range: "1.5" is read, while
// "1.5s" and "1e3" stop before their end and are refused. `value` is left alone on failure.
bool ParseSeconds(std::string_view text, double& value) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  // from_chars also reads "nan", which would pass both range comparisons, so finiteness is tested
  // separately.
  if (ec != std::errc() || ptr != end || !std::isfinite(v) || v < 0 || v > MaxAdvanceSeconds)
    return false;
  value = v;
  return true;
}

struct StatementName {
  std::string_view name;
  StatementKind kind;
};

// Two names may share a kind: host and hosthex both send bytes, key and scan both give keys.
// ParseStatement tells such pairs apart by the name, so a new alias needs a branch there if its
// arguments differ.
constexpr std::array<StatementName, 29> StatementNames = {{
    {"host", StatementKind::Host},
    {"hosthex", StatementKind::Host},
    {"hostfile", StatementKind::HostFile},
    {"carrier", StatementKind::Carrier},
    {"cts", StatementKind::Cts},
    {"key", StatementKind::Key},
    {"scan", StatementKind::Key},
    {"mouse", StatementKind::Mouse},
    {"click", StatementKind::Click},
    {"wheel", StatementKind::Wheel},
    {"paste", StatementKind::Paste},
    {"advance", StatementKind::Advance},
    {"wait", StatementKind::Wait},
    {"wait-text", StatementKind::WaitText},
    {"run", StatementKind::Run},
    {"close", StatementKind::Close},
    {"screenshot", StatementKind::Screenshot},
    {"dump", StatementKind::Dump},
    {"text", StatementKind::Text},
    {"state", StatementKind::State},
    {"sent", StatementKind::Sent},
    {"sound", StatementKind::Sound},
    {"commands", StatementKind::Commands},
    {"expect-sent", StatementKind::ExpectSent},
    {"expect-text", StatementKind::ExpectText},
    {"expect-pixel", StatementKind::ExpectPixel},
    {"expect-file", StatementKind::ExpectFile},
    {"expect-no-file", StatementKind::ExpectNoFile},
    {"expect-exit", StatementKind::ExpectExit},
}};

// Reads the arguments of one statement named `name` from `args`, with the script's messages.
class StatementArguments {
 public:
  // Keeps views of the name and the tokens and a reference to the error string, so all three must
  // outlive it.
  StatementArguments(std::string_view name, std::span<const Token> args, std::string& error)
      : name_(name), in_(args), error_(error) {}

  size_t Left() const { return in_.Left(); }

  bool String(std::string& out) {
    return Said(in_.String(out), "a string", "a string in double quotes");
  }
  // A file name: a word or a string.
  bool Path(std::string& out) { return Said(in_.Name(out), "a file name", "a file name"); }
  // `what` serves both messages: "scan needs a scan code 1..255" when the argument is missing,
  // "scan: expected a scan code 1..255, not ..." when it does not fit.
  bool Int(int min, int max, int& out, const char* what) {
    return Said(in_.Number(min, max, out), what, what);
  }
  bool OnOff(bool& out) {
    return WordAs("on or off", "on or off", [&](const std::string& word) {
      if (word != "on" && word != "off") return false;
      out = word == "on";
      return true;
    });
  }
  bool Seconds(double& out) {
    return WordAs("seconds", "seconds from 0 to 86400",
                  [&](const std::string& word) { return ParseSeconds(word, out); });
  }
  bool Buttons(uint16_t& out) {
    static constexpr const char* What =
        "buttons (none, left, right, middle or a join such as left+right)";
    return WordAs(What, What, [&](const std::string& word) {
      const std::optional<uint16_t> b = ButtonsByName(word);
      if (b) out = *b;
      return b.has_value();
    });
  }
  // Called after a statement's own arguments are read, so that a leftover token is an error and
  // not silently dropped.
  bool End() {
    if (in_.Left() == 0) return true;
    error_ = std::string(name_) + ": unexpected \"" + in_.Next()->text + "\"";
    return false;
  }
  // Takes the token, unlike the reader's own Next, which only looks at it. There must be one left:
  // callers test Left() first.
  const Token& Next() { return in_.Take(); }

 private:
  // True when the argument was read; otherwise the message says what was needed.
  bool Said(ArgumentFault fault, std::string_view needs, std::string_view expected) {
    if (fault == ArgumentFault::None) return true;
    if (fault == ArgumentFault::Missing) {
      error_ = std::string(name_) + " needs " + std::string(needs);
      return false;
    }
    return Fail(expected);
  }
  // A word that `read` accepts, taken only then.
  template <typename Read>
  bool WordAs(std::string_view what, std::string_view readable, Read read) {
    const Token* t = in_.Next();
    // A quoted token is refused even if its text would fit: on and off, seconds and button names
    // are bare words.
    if (t == nullptr || t->quoted)
      return Said(t == nullptr ? ArgumentFault::Missing : ArgumentFault::Shape, what, what);
    if (!read(t->text)) return Fail(readable);
    in_.Take();
    return true;
  }
  // Quotes the token still waiting in the reader, so it works only while the refused argument has
  // not been taken.
  bool Fail(std::string_view what) {
    error_ = std::string(name_) + ": expected " + std::string(what) + ", not \"" +
             in_.Next()->text + "\"";
    return false;
  }

  std::string_view name_;
  ArgumentReader in_;
  std::string& error_;
};

// Needs at least one token and a fresh Statement, because bytes and keys are appended to what is
// there. For example, nowait key "ab" Enter sets nowait, starts at token 1 and collects three
// keys: a, b and character 13.
bool ParseStatement(const std::vector<Token>& tokens, Statement& st, std::string& error) {
  size_t first = 0;
  if (!tokens[0].quoted && tokens[0].text == "nowait") {
    st.nowait = true;
    first = 1;
    if (tokens.size() < 2) {
      error = "nowait needs a statement";
      return false;
    }
    // Without this test a second nowait would be looked up as a name and reported as an unknown
    // statement.
    if (!tokens[1].quoted && tokens[1].text == "nowait") {
      error = "nowait stands once before a statement, not twice";
      return false;
    }
  }
  const Token& head = tokens[first];
  std::string_view name = head.text;
  const StatementName* found = nullptr;
  // A quoted first token is never a statement name, so it ends as unknown.
  if (!head.quoted) {
    for (const StatementName& n : StatementNames)
      if (n.name == name) found = &n;
  }
  if (found == nullptr) {
    error = "unknown statement \"" + head.text + "\"";
    return false;
  }
  st.kind = found->kind;
  // GivesInput looks at the kind, so the kind has to be set before this test.
  if (st.nowait && !st.GivesInput()) {
    error = "nowait stands only before a statement that gives input, not " + head.text;
    return false;
  }
  StatementArguments in(name, std::span(tokens).subspan(first + 1), error);

  switch (st.kind) {
    case StatementKind::Host:
      if (name == "host") {
        if (!in.String(st.bytes)) return false;
        break;
      }
      if (in.Left() == 0) {
        error = "hosthex needs at least one byte";
        return false;
      }
      // Each token is one byte of exactly two digits: 1B gives 1 * 16 + 11 = 27, while a lone 7 is
      // refused. A token of another length gets -1 for both digits and so fails the same test as a
      // bad digit.
      while (in.Left() > 0) {
        const Token& t = in.Next();
        const int high = t.text.size() == 2 ? HexDigitValue(t.text[0]) : -1;
        const int low = t.text.size() == 2 ? HexDigitValue(t.text[1]) : -1;
        if (t.quoted || high < 0 || low < 0) {
          error = "hosthex: expected two hex digits, not \"" + t.text + "\"";
          return false;
        }
        st.bytes += static_cast<char>(high * 16 + low);
      }
      break;
    case StatementKind::HostFile:
    case StatementKind::Screenshot:
    case StatementKind::Dump:
    case StatementKind::Text:
    case StatementKind::State:
    case StatementKind::Sent:
    case StatementKind::Sound:
    case StatementKind::Commands:
    case StatementKind::ExpectNoFile:
      if (!in.Path(st.path)) return false;
      break;
    case StatementKind::Carrier:
    case StatementKind::Cts:
      if (!in.OnOff(st.on)) return false;
      break;
    case StatementKind::Key:
      if (name == "scan") {
        int code = 0;
        if (!in.Int(1, 255, code, "a scan code 1..255")) return false;
        st.keys.push_back(Key::Scan(static_cast<uint8_t>(code)));
        break;
      }
      if (in.Left() == 0) {
        error = "key needs a string or key names";
        return false;
      }
      // Strings and key names can be mixed in one statement; a string gives one key for each of
      // its bytes.
      while (in.Left() > 0) {
        const Token& t = in.Next();
        if (t.quoted) {
          // A key's character is 1..255; a zero byte would read as an extended key.
          if (t.text.find('\0') != std::string::npos) {
            error = "key: a string cannot type byte 0 (scan N gives an extended key)";
            return false;
          }
          // The cast keeps bytes above 127 positive where char is signed: 0xE9 becomes 233.
          for (char c : t.text) st.keys.push_back(Key::Char(static_cast<uint8_t>(c)));
          continue;
        }
        const std::optional<Key> k = KeyByName(t.text);
        if (!k) {
          error = "key: unknown key name \"" + t.text + "\"";
          return false;
        }
        st.keys.push_back(*k);
      }
      // Reached when there were arguments but all were empty strings, as in key "".
      if (st.keys.empty()) {
        error = "key needs at least one key";
        return false;
      }
      break;
    case StatementKind::Mouse:
    case StatementKind::Click:
      // The limits come from the screen's constants, but the messages spell them out, so a change
      // of size has to be made in both.
      if (!in.Int(0, ScreenWidth - 1, st.x, "an x coordinate 0..639")) return false;
      if (!in.Int(0, ScreenHeight - 1, st.y, "a y coordinate 0..479")) return false;
      // mouse must name its buttons; click may leave them out and then means the left one, so
      // click 10 20 and click 10 20 left are the same.
      if (st.kind == StatementKind::Mouse || in.Left() > 0) {
        if (!in.Buttons(st.buttons)) return false;
      } else {
        st.buttons = LeftButton;
      }
      break;
    case StatementKind::Paste:
      if (!in.String(st.bytes)) return false;
      break;
    case StatementKind::Wheel:
      // The notches travel in x, which holds a coordinate for other kinds; a negative count turns
      // the wheel down.
      if (!in.Int(-WheelNotchLimit, WheelNotchLimit, st.x, "wheel notches, up when positive"))
        return false;
      break;
    case StatementKind::Advance:
    case StatementKind::Wait:
      if (!in.Seconds(st.seconds)) return false;
      break;
    case StatementKind::WaitText:
      // Text positions are written row first and counted from 1, so y is read before x and both
      // are stored as written. For example, wait-text 5 10 "OK" 30 gives y 5, x 10 and 30 seconds.
      if (!in.Int(1, TextRows, st.y, "a row 1..30")) return false;
      if (!in.Int(1, TextColumns, st.x, "a column 1..80")) return false;
      if (!in.String(st.bytes)) return false;
      if (!in.Seconds(st.seconds)) return false;
      break;
    case StatementKind::Run:
    case StatementKind::Close:
    case StatementKind::ExpectExit:
      // These take no arguments: run now gets as far as End and fails with unexpected "now".
      break;
    case StatementKind::ExpectSent:
      if (!in.String(st.bytes)) return false;
      break;
    case StatementKind::ExpectText:
      if (!in.Int(1, TextRows, st.y, "a row 1..30")) return false;
      if (!in.Int(1, TextColumns, st.x, "a column 1..80")) return false;
      if (!in.String(st.bytes)) return false;
      break;
    case StatementKind::ExpectPixel:
      // Pixels are written x first and counted from 0, the other way round from text positions.
      if (!in.Int(0, ScreenWidth - 1, st.x, "an x coordinate 0..639")) return false;
      if (!in.Int(0, ScreenHeight - 1, st.y, "a y coordinate 0..479")) return false;
      if (!in.Int(0, Colours - 1, st.colour, "a colour 0..15")) return false;
      break;
    case StatementKind::ExpectFile:
      if (!in.Path(st.path)) return false;
      if (!in.String(st.bytes)) return false;
      break;
  }
  return in.End();
}

}  // namespace

// Decides which statements may follow nowait. A kind that is not listed falls to the default and
// is refused there, so a new input statement must be added here. Of the waiting kinds, Wait is
// listed and WaitText is not.
bool Statement::GivesInput() const {
  switch (kind) {
    case StatementKind::Host:
    case StatementKind::HostFile:
    case StatementKind::Carrier:
    case StatementKind::Cts:
    case StatementKind::Key:
    case StatementKind::Mouse:
    case StatementKind::Click:
    case StatementKind::Wheel:
    case StatementKind::Paste:
    case StatementKind::Advance:
    case StatementKind::Wait:
    case StatementKind::Close:
      return true;
    default:
      return false;
  }
}

std::optional<Key> KeyByName(std::string_view name) {
  for (const NamedKey& k : NamedKeys)
    if (k.name == name) return k.key;
  // Only capital letters count: Alt+C takes entry 2 of LetterScan, while Alt+c is no key. The
  // length test comes first, so name[4] exists when it is read.
  if (name.size() == 5 && name.substr(0, 4) == "Alt+" && name[4] >= 'A' && name[4] <= 'Z')
    return Key::Scan(LetterScan[static_cast<size_t>(name[4] - 'A')]);
  return std::nullopt;
}

std::string MessagePrefix(std::string_view name, int line) {
  std::string prefix(name);
  if (line > 0) {
    prefix += ':';
    prefix += std::to_string(line);
  }
  prefix += ": ";
  return prefix;
}

// Reads one part at a time up to the next plus sign: left+right sets the left bit, drops five
// characters, then sets the right bit and returns. "none" counts only as the whole name, so
// left+none is refused.
std::optional<uint16_t> ButtonsByName(std::string_view name) {
  if (name == "none") return uint16_t{0};
  uint16_t buttons = 0;
  while (true) {
    const size_t plus = name.find('+');
    const std::string_view part = name.substr(0, plus);
    uint16_t bit = 0;
    if (part == "left") bit = LeftButton;
    if (part == "right") bit = RightButton;
    if (part == "middle") bit = MiddleButton;
    // No bit means an unknown or empty part, as after the plus in "left+"; a bit already set means
    // a button named twice.
    if (bit == 0 || (buttons & bit) != 0) return std::nullopt;
    buttons |= bit;
    if (plus == std::string_view::npos) return buttons;
    name.remove_prefix(plus + 1);
  }
}

// Replaces whatever the script held. On failure the statements before the bad line stay in it, so
// the result is of use only when this returns true.
bool ParseScript(std::string_view text, Script& script, ScriptError& error) {
  script.statements.clear();
  int lineNumber = 0;
  std::vector<Token> tokens;
  while (!text.empty()) {
    // Counted before anything can skip the line, so blank lines keep the numbers in step with the
    // text.
    ++lineNumber;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline. Adding 1 to npos would wrap to 0, nothing would be removed
    // and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string message;
    if (!SplitTokens(line, tokens, message)) {
      error = ScriptError{lineNumber, message};
      return false;
    }
    if (tokens.empty()) continue;
    Statement st;
    st.line = lineNumber;
    if (!ParseStatement(tokens, st, message)) {
      error = ScriptError{lineNumber, message};
      return false;
    }
    script.statements.push_back(std::move(st));
  }
  return true;
}

}  // namespace kota::platform
