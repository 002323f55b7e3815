/*
 * Pins down the headless script language through three entry points: ParseScript, which turns
 * script text into statements, and KeyByName and ButtonsByName, which resolve single names. Most
 * tests are tables: a row pairs an input with its expected result, and a loop runs the rows with
 * the input attached to a failure. Accepted lines go through ParseOne, while refused ones call
 * ParseScript directly to look at the ScriptError. The tables work as pairs, with the largest
 * accepted value in one and the first refused value in another, so a changed limit has to be
 * changed in both.
 */
#include "platform/headless/Script.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/devices/MouseDriver.h"

namespace kota::platform {
namespace {

// Parses a line that must hold exactly one statement. The checks are EXPECT, not ASSERT, because
// ASSERT returns without a value and cannot be used in a function that returns one. After a failed
// parse the caller may get a default Statement, so its own checks still run and index nothing that
// is absent.
Statement ParseOne(const std::string& line) {
  Script script;
  ScriptError error;
  EXPECT_TRUE(ParseScript(line, script, error)) << line << ": " << error.message;
  EXPECT_EQ(script.statements.size(), 1u) << line;
  return script.statements.empty() ? Statement{} : script.statements[0];
}

// One character key per byte, in order; the cast keeps bytes above 127 from turning negative where
// char is signed.
std::vector<Key> Chars(std::string_view s) {
  std::vector<Key> keys;
  for (char c : s) keys.push_back(Key::Char(static_cast<uint8_t>(c)));
  return keys;
}

TEST(Script, EveryStatement) {
  using K = StatementKind;
  struct Case {
    std::string line;
    K kind;
    // May be null for rows where only the kind matters.
    std::function<void(const Statement&)> check;
  };
  const std::vector<Case> cases = {
      {R"(host "AT\r")", K::Host, [](auto& s) { EXPECT_EQ(s.bytes, "AT\r"); }},
      {"hosthex 01 0d FF", K::Host, [](auto& s) { EXPECT_EQ(s.bytes, "\x01\x0d\xff"); }},
      {"hostfile stream.bin", K::HostFile, [](auto& s) { EXPECT_EQ(s.path, "stream.bin"); }},
      {R"(hostfile "with space.bin")", K::HostFile,
       [](auto& s) { EXPECT_EQ(s.path, "with space.bin"); }},
      {"carrier off", K::Carrier, [](auto& s) { EXPECT_FALSE(s.on); }},
      {"cts on", K::Cts, [](auto& s) { EXPECT_TRUE(s.on); }},
      {R"(key "ab")", K::Key, [](auto& s) { EXPECT_EQ(s.keys, Chars("ab")); }},
      {R"(key Enter "x" F1)", K::Key,
       [](auto& s) {
         // Named keys and quoted text share one list in the order written: Enter is character 13,
         // F1 is scan code 59.
         EXPECT_EQ(s.keys, (std::vector<Key>{Key::Char(13), Key::Char('x'), Key::Scan(59)}));
       }},
      {"scan 45", K::Key, [](auto& s) { EXPECT_EQ(s.keys, std::vector<Key>{Key::Scan(45)}); }},
      {"mouse 10 5 left+right", K::Mouse,
       [](auto& s) {
         EXPECT_EQ(s.x, 10);
         EXPECT_EQ(s.y, 5);
         // Names joined by + are combined as bits.
         EXPECT_EQ(s.buttons, LeftButton | RightButton);
       }},
      {"click 3 4", K::Click, [](auto& s) { EXPECT_EQ(s.buttons, LeftButton); }},
      {"click 3 4 middle", K::Click, [](auto& s) { EXPECT_EQ(s.buttons, MiddleButton); }},
      {"click 639 479", K::Click,
       [](auto& s) {
         // The last pixel of the 640 by 480 screen; 640 and 480 are refused in ErrorsNameTheLine.
         EXPECT_EQ(s.x, 639);
         EXPECT_EQ(s.y, 479);
       }},
      {"advance 2.5", K::Advance, [](auto& s) { EXPECT_DOUBLE_EQ(s.seconds, 2.5); }},
      {"wait 0.25", K::Wait, [](auto& s) { EXPECT_DOUBLE_EQ(s.seconds, 0.25); }},
      {R"(wait-text 2 10 "CONNECT" 5)", K::WaitText,
       [](auto& s) {
         // Text positions are written row first, then column, so the first number lands in y. The
         // mouse statements take x first.
         EXPECT_EQ(s.y, 2);
         EXPECT_EQ(s.x, 10);
         EXPECT_EQ(s.bytes, "CONNECT");
         EXPECT_DOUBLE_EQ(s.seconds, 5);
       }},
      {"nowait wait 1", K::Wait, [](auto& s) { EXPECT_TRUE(s.nowait); }},
      {"run", K::Run, nullptr},
      {"screenshot a.png", K::Screenshot, [](auto& s) { EXPECT_EQ(s.path, "a.png"); }},
      {"dump a.dmp", K::Dump, nullptr},
      {"text a.txt", K::Text, nullptr},
      {"state a.json", K::State, nullptr},
      {"sent a.bin", K::Sent, nullptr},
      {"sound a.txt", K::Sound, nullptr},
      {"commands a.txt", K::Commands, nullptr},
      {R"(expect-sent "")", K::ExpectSent, [](auto& s) { EXPECT_EQ(s.bytes, ""); }},
      {R"(expect-text 30 80 "x")", K::ExpectText,
       [](auto& s) {
         // Row 30 and column 80 are the last accepted. Text positions count from 1, so 0 is
         // refused as well as 31 and 81.
         EXPECT_EQ(s.y, 30);
         EXPECT_EQ(s.x, 80);
         EXPECT_EQ(s.bytes, "x");
       }},
      {"expect-pixel 639 479 15", K::ExpectPixel,
       [](auto& s) {
         EXPECT_EQ(s.x, 639);
         EXPECT_EQ(s.y, 479);
         // The highest colour accepted; 16 is refused.
         EXPECT_EQ(s.colour, 15);
       }},
      {R"(expect-file KOTA.CFG "1\r\n")", K::ExpectFile,
       [](auto& s) {
         EXPECT_EQ(s.path, "KOTA.CFG");
         EXPECT_EQ(s.bytes, "1\r\n");
       }},
      {"expect-no-file KOTA.CAP", K::ExpectNoFile, nullptr},
      {"expect-exit", K::ExpectExit, nullptr},
      {R"(nowait key "abc")", K::Key, [](auto& s) { EXPECT_TRUE(s.nowait); }},
      {"nowait advance 1", K::Advance, [](auto& s) { EXPECT_TRUE(s.nowait); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Statement s = ParseOne(c.line);
    EXPECT_EQ(s.kind, c.kind);
    // Calling an empty std::function throws, so rows without a check stop at the kind.
    if (c.check) c.check(s);
  }
}

TEST(Script, StringsEscapesAndComments) {
  // The raw strings hand the backslashes to the script parser untouched. The expected value with a
  // zero byte gives its length, 3, because a plain literal would end at that zero and compare as
  // empty.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(host "a\\b\"c")", "a\\b\"c"},
      {R"(host "\r\n\t\e")", "\r\n\t\x1b"},
      {R"(host "\x00\x7f\xAb")", std::string("\x00\x7f\xab", 3)},
      {R"(host "a#b"  # a comment "not a string")", "a#b"},
      {"host \"\"", ""},
      {"host \"caf\xc3\xa9\"", "caf\xc3\xa9"},  // bytes pass through as they are
  };
  for (const auto& [line, bytes] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(ParseOne(line).bytes, bytes);
  }

  Script script;
  ScriptError error;
  ASSERT_TRUE(ParseScript("# heading\n\n   \nrun # trailing\r\n  key Esc#tight\n", script, error));
  ASSERT_EQ(script.statements.size(), 2u);
  EXPECT_EQ(script.statements[0].line, 4);
  EXPECT_EQ(script.statements[1].line, 5);
  EXPECT_EQ(script.statements[1].keys, std::vector<Key>{Key::Char(27)});
}

TEST(Script, ErrorsNameTheLine) {
  // Each row gives a script and the line its error must name, counted from 1. Some values are
  // refused for their form, not their size: 1e3 would be 1000 seconds, well inside the limit of
  // 86400. A zero byte is refused in key although host accepts one.
  const std::vector<std::pair<std::string, int>> cases = {
      {"frobnicate", 1},
      {"run\nhost \"open", 2},
      {"run\nrun\nhost \"\\q\"", 3},
      {"host \"\\x4\"", 1},
      {"host \"a\"b", 1},
      {"host ab", 1},
      {"host", 1},
      {"run extra", 1},
      {"hosthex 1G", 1},
      {"hosthex", 1},
      {"hosthex 123", 1},
      {"carrier maybe", 1},
      {"key Return", 1},
      {"key alt+x", 1},
      {"key", 1},
      {"key \"\"", 1},
      {"scan 256", 1},
      {"scan 0", 1},
      {"key \"a\\x00\"", 1},
      {"mouse 1 2", 1},
      {"mouse 1 2 left+left", 1},
      {"click 1 2 both", 1},
      {"advance -1", 1},
      {"advance 1e3", 1},
      {"advance 86401", 1},
      {"advance nan", 1},
      {"mouse -1 0 none", 1},
      {"mouse 640 0 none", 1},
      {"mouse 0 480 left", 1},
      {"click 0 -1", 1},
      {"click 100000 5", 1},
      {"wait", 1},
      {"wait -1", 1},
      {"wait 86401", 1},
      {"wait-text 1 1 \"x\"", 1},
      {"wait-text 0 1 \"x\" 1", 1},
      {"wait-text 1 81 \"x\" 1", 1},
      {"wait-text 1 1 x 1", 1},
      {"wait-text 1 1 \"x\" 1 2", 1},
      {"nowait wait-text 1 1 \"x\" 1", 1},
      {"expect-pixel 640 0 1", 1},
      {"expect-pixel 0 0 16", 1},
      {"expect-text 31 1 \"x\"", 1},
      {"expect-text 1 0 \"x\"", 1},
      {"expect-file name", 1},
      {"screenshot", 1},
      {"run\ndump \"\"", 2},
      {"nowait", 1},
      {"nowait screenshot a.png", 1},
      {"nowait nowait key Esc", 1},
      {"\"host\" \"x\"", 1},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    // Fresh for each row, so a message left by an earlier row cannot satisfy the checks below.
    Script script;
    ScriptError error;
    EXPECT_FALSE(ParseScript(text, script, error));
    EXPECT_EQ(error.line, line);
    EXPECT_FALSE(error.message.empty());
  }
}

// Compares whole messages, so rewording one in the parser means changing it here too.
TEST(Script, MessagesSayWhatIsWrong) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"click 640 0", "click: expected an x coordinate 0..639, not \"640\""},
      {"mouse 0 -3 none", "mouse: expected a y coordinate 0..479, not \"-3\""},
      {"nowait nowait key Esc", "nowait stands once before a statement, not twice"},
      {"wait soon", "wait: expected seconds from 0 to 86400, not \"soon\""},
      {"advance 1e3", "advance: expected seconds from 0 to 86400, not \"1e3\""},
  };
  for (const auto& [text, message] : cases) {
    Script script;
    ScriptError error;
    EXPECT_FALSE(ParseScript(text, script, error)) << text;
    EXPECT_EQ(error.message, message) << text;
  }
}

TEST(Script, KeyNames) {
  const std::vector<std::pair<std::string, Key>> named = {
      {"Enter", Key::Char(13)},  {"Esc", Key::Char(27)},        {"Backspace", Key::Char(8)},
      {"Tab", Key::Char(9)},     {"F1", Key::Scan(59)},         {"F10", Key::Scan(68)},
      {"Up", Key::Scan(72)},     {"Down", Key::Scan(80)},       {"Left", Key::Scan(75)},
      {"Right", Key::Scan(77)},  {"Home", Key::Scan(71)},       {"End", Key::Scan(79)},
      {"PgUp", Key::Scan(73)},   {"PgDn", Key::Scan(81)},       {"Insert", Key::Scan(82)},
      {"Delete", Key::Scan(83)}, {"Ctrl+Left", Key::Scan(115)}, {"Ctrl+Right", Key::Scan(116)},
  };
  // A name that is not found compares unequal to any key, so it fails here without being
  // dereferenced.
  for (const auto& [name, key] : named) EXPECT_EQ(KeyByName(name), key) << name;
  // F1 is 59, hence 58 + n, up to 68 for F10.
  for (int n = 1; n <= 10; ++n)
    EXPECT_EQ(KeyByName("F" + std::to_string(n)), Key::Scan(static_cast<uint8_t>(58 + n)));

  // The letter keys' scan codes, row by row of the keyboard.
  const std::vector<std::pair<char, int>> letters = {
      {'Q', 16}, {'W', 17}, {'E', 18}, {'R', 19}, {'T', 20}, {'Y', 21}, {'U', 22},
      {'I', 23}, {'O', 24}, {'P', 25}, {'A', 30}, {'S', 31}, {'D', 32}, {'F', 33},
      {'G', 34}, {'H', 35}, {'J', 36}, {'K', 37}, {'L', 38}, {'Z', 44}, {'X', 45},
      {'C', 46}, {'V', 47}, {'B', 48}, {'N', 49}, {'M', 50}};
  // Catches a letter dropped from the table, which the loop alone would pass over.
  ASSERT_EQ(letters.size(), 26u);
  for (const auto& [letter, scan] : letters)
    EXPECT_EQ(KeyByName(std::string("Alt+") + letter), Key::Scan(static_cast<uint8_t>(scan)))
        << letter;

  // Near misses: wrong case, function keys outside 1 to 10, Alt without exactly one letter, and an
  // arrow that has no Ctrl form.
  for (const char* bad : {"enter", "F0", "F11", "Alt+", "Alt+AB", "Alt+1", "Ctrl+Up", ""})
    EXPECT_FALSE(KeyByName(bad).has_value()) << bad;
}

TEST(Script, Buttons) {
  // No buttons is a valid result of 0, distinct from the empty result for a bad name.
  EXPECT_EQ(ButtonsByName("none"), 0);
  EXPECT_EQ(ButtonsByName("right"), RightButton);
  EXPECT_EQ(ButtonsByName("middle+left"), MiddleButton | LeftButton);
  EXPECT_EQ(ButtonsByName("left+right+middle"), LeftButton | RightButton | MiddleButton);
  // Refuses empty parts, none combined with a button, wrong case and a button named twice.
  for (const char* bad : {"", "left+", "+left", "none+left", "Left", "left+left"})
    EXPECT_FALSE(ButtonsByName(bad).has_value()) << bad;
}

}  // namespace
}  // namespace kota::platform
