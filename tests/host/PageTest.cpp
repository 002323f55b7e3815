// The page format: what each statement sends, the markup, and the errors an author sees.
#include "tools/kota-host/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/HostEncoder.h"
#include "tools/kota-host/Session.h"

namespace kota::host {
namespace {

// Parses text as a whole page and joins what each of its statements sends, with a host that offers
// A.TXT and B.BIN. A parse error is only recorded as a failure here, so the function still returns
// and the caller's comparison runs as well.
std::string Bytes(std::string_view text, const MarkupContext& context = {}) {
  Page page;
  PageError error;
  EXPECT_TRUE(ParsePage(text, page, error)) << error.line << ": " << error.message;
  std::string out;
  std::array<int32_t, 20> counters{};
  // Must match the counters in StatementsSendTheirCommands, whose stats cases build their expected
  // bytes from the same 7.
  counters[0] = 7;
  for (const Statement& st : page.statements)
    out += StatementBytes(st, context, {"A.TXT", "B.BIN"}, counters);
  return out;
}

// The expected bytes mostly come from the encoder's own functions, so this checks which function a
// statement leads to and the order of its arguments, not the encoding itself. An empty expectation
// means the statement sends nothing of its own at this level.
TEST(Page, StatementsSendTheirCommands) {
  struct Case {
    const char* line;
    std::string bytes;
  };
  std::array<int32_t, 20> counters{};
  counters[0] = 7;
  // The key of an icon is upper-cased (m becomes 'M') while the key of ask is passed on as written
  // ('y'). text ends its line with CR LF; write adds nothing.
  const std::vector<Case> cases = {
      {"cls", Cls()},
      {"colour 4   # a comment", Color(4)},
      {"at 10 5", Xy(10, 5)},
      {"text \"Hi\"", "Hi\r\n"},
      {"text", "\r\n"},
      {"write \"a\\x01\\tb\"", "a\x01\tb"},
      {"ts \"plain {red}\"", Ts("plain {red}")},
      {"line 0 0 639 479 14", Line(0, 0, 639, 479, 14)},
      {"box 1 2 3 4 5", Line(1, 2, 3, 4, 5, true)},
      {"circle 320 240 -1 15", Circle(320, 240, -1, 15)},
      {"paint 1 1 2 3", Paint(1, 1, 2, 3)},
      {"plot 5 6 7", Plot(5, 6, 7)},
      {"draw \"C4 U10\"", Draw("C4 U10")},
      {"play \"O3 C\"", Play("O3 C")},
      {"palette 6 63 40", Palette(6, 63, 40)},
      {"icon mail 10 20", Icon("mail", 10, 20, IconReplaces)},
      {"icon mail 10 20 over key m label \"Mail\"",
       Icon("mail", 10, 20, IconCombines, 'M', "Mail")},
      {"iconify", Iconify()},
      {"list 50 1 \"Pick\"", NewListBox(50, 1, "Pick")},
      {"item \"Red\"", AddListBox("Red")},
      {"choose", SelectListBox()},
      {"choose-file \"Files\"",
       NewListBox(100, 1, "Files") + AddListBox("A.TXT") + AddListBox("B.BIN") + SelectListBox()},
      {"login", "\xf8"},
      {"ask y \"Sure?\"", YesNo('y', "Sure?")},
      {"stats \"one\" \"two\"", Sysinfo(counters, "one", "two")},
      {"stats \"one\"", Sysinfo(counters, "one", "")},
      {"download", ""},
      {"zmodem-send README.TXT", ""},
      {"zmodem-receive", ""},
      {"goodbye", ""},
      {"goto menu", ""},
      {"on x goto menu", ""},
      {"", ""},
      {"   # only a comment", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Bytes(c.line), c.bytes) << c.line;
}

TEST(Page, MarkupBecomesColourCodesAndHotText) {
  MarkupContext context;
  context.user = "ann\x05\x01";  // what came from a caller never carries control bytes
  context.reply = "3";
  struct Case {
    const char* text;
    std::string bytes;
  };
  // A colour is byte 3 followed by the colour's number as one raw byte: 43 is sent as 0x2b. Colour
  // 0 puts a zero byte in the middle, so that expected string needs its length of 4 spelled out,
  // or it would stop after the first byte. The hot text literals are split because "\x05A" would
  // be read as one longer hex number.
  const std::vector<Case> cases = {
      {"{yellow}Y", "\x03\x02Y"},
      {"{colour 0}{colour 43}", std::string("\x03\x00\x03\x2b", 4)},
      {"{red}{blue}{white}", "\x03\x11\x03\x10\x03\x04"},
      {"{hot A}gain",
       "\x05"
       "Again"},
      {"{hot ?}", "\x05?"},
      {"{hot 12}.",
       "\x05"
       "12."},
      {"{user} chose {reply}", "ann chose 3"},
      {"{{braces}}", "{braces}"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    EXPECT_TRUE(ExpandMarkup(c.text, context, out, error)) << c.text << ": " << error;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

// Lines are counted from 1. Just a fragment of each message is compared, so the wording around it
// can change without breaking the test.
TEST(Page, BadLinesSayWhereAndWhy) {
  struct Case {
    std::string text;
    int line;
    const char* says;
  };
  // Several cases sit just past a rule: colour 44 is one above the highest, and "on X" clashes
  // with "on x" because keys are upper-cased, with the error on the second of the two lines. The
  // markup cases show that a bad mark is found while parsing, before any caller sees the page.
  const std::vector<Case> cases = {
      {"cls\nfrobnicate", 2, "unknown statement"},
      {"text \"open", 1, "not closed"},
      {"text \"\\q\"", 1, "unknown escape"},
      {"colour", 1, "takes 1 argument"},
      {"colour 1 2", 1, "takes 1 argument"},
      {"colour red", 1, "whole number"},
      {"at 1 70000", 1, "whole number"},
      {"text hello", 1, "double quotes"},
      {"text \"{purple}\"", 1, "unknown markup"},
      {"text \"{colour 44}\"", 1, "0 to 43"},
      {"text \"{hot AB}\"", 1, "one letter"},
      {"text \"{red\"", 1, "without its"},
      {"icon mail 1 2 label \"x\"", 1, "needs a key"},
      {"icon mail 1 2 sideways", 1, "icon takes"},
      {"on x goto menu\non X goto text", 2, "bound twice"},
      {"on xy goto menu", 1, "on takes"},
      {"goto ../etc", 1, "page name"},
      {"\"text\"", 1, "starts with a statement"},
  };
  for (const Case& c : cases) {
    Page page;
    PageError error;
    EXPECT_FALSE(ParsePage(c.text, page, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << ": " << error.message;
  }
  // A page too large to be a page is refused before it is read.
  Page page;
  PageError error;
  // One byte over the limit. A comment line is valid at an ordinary length, as the first test
  // shows, so it is the size that gets this one refused.
  EXPECT_FALSE(ParsePage(std::string(PageFileLimit + 1, '#'), page, error));
}

TEST(Page, KeysBindUpperCased) {
  Page page;
  PageError error;
  // An assertion that stops the test, because at() below throws when a binding is missing.
  ASSERT_TRUE(ParsePage("on q goto quit\non enter goto menu\non any goto other", page, error));
  EXPECT_EQ(page.bindings.at('Q').page, "quit");
  EXPECT_EQ(page.bindings.at(EnterKey).page, "menu");
  EXPECT_EQ(page.bindings.at(AnyKey).page, "other");
  // Bindings are kept apart from the statements: a page made only of "on" lines has nothing to
  // send.
  EXPECT_TRUE(page.statements.empty());
}

}  // namespace
}  // namespace kota::host
