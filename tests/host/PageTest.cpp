// The page format: what each statement sends, the markup, and the errors an author sees.
#include "tools/kota-host/Page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/HostEncoder.h"
#include "tools/kota-host/Session.h"

namespace kota::host {
namespace {

// Runs page source through ParsePage, StatementBytes and ExpandMarkup and compares the outcome
// with the encoder's own commands, or with the line and message of the error an author gets. For
// valid source, Bytes parses the text, then joins what the statements send, in order, given a
// fixed list of two files and a first counter of 7; expected values must be built from the same
// files and counter. The tests of errors and key bindings call ParsePage directly, since they look
// at the error or the page itself.
std::string Bytes(std::string_view text, const MarkupContext& context = {}) {
  Page page;
  PageError error;
  EXPECT_TRUE(ParsePage(text, page, error)) << error.line << ": " << error.message;
  std::string out;
  std::array<int32_t, 20> counters{};
  counters[0] = 7;
  for (const Statement& st : page.statements)
    out += StatementBytes(st, context, {"A.TXT", "B.BIN"}, counters);
  return out;
}

TEST(Page, StatementsSendTheirCommands) {
  struct Case {
    const char* line;
    std::string bytes;
  };
  // The same counters as in Bytes: the stats cases compare its result with Sysinfo of this array,
  // so the two must be changed together.
  std::array<int32_t, 20> counters{};
  counters[0] = 7;
  // A text statement ends with CR LF, even without an argument, while write adds nothing. A box is
  // a Line with a last argument of true, and the key m arrives as 'M'. The statements from
  // download to on must parse but give no bytes here, because moving files, changing page and
  // hanging up are done by the session as it runs.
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
      {"circle 320 240 800 15", Circle(320, 240, 800, 15)},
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
  // A colour is the byte 3 and then its number as a byte, so 43 becomes 0x2b. Colour 0 puts a zero
  // byte in the text, and without the explicit length of 4 the string would end there. Literals
  // after \x05 are split because a hex escape takes in the hex digits that follow: \x05A would be
  // one number.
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

TEST(Page, BadLinesSayWhereAndWhy) {
  struct Case {
    std::string text;
    int line;
    const char* says;
  };
  // 70000 already fails as a whole number, whereas 30 gets as far as the check for a row and is
  // told its range. The two on lines clash because keys are bound upper-cased, and the error
  // belongs to the second of them.
  const std::vector<Case> cases = {
      {"cls\nfrobnicate", 2, "unknown statement"},
      {"text \"open", 1, "not closed"},
      {"text \"\\q\"", 1, "unknown escape"},
      {"text \"a\"b", 1, "followed by a blank"},
      {"goto me\"nu", 1, "quote inside a word"},
      {"colour", 1, "takes 1 argument"},
      {"colour 1 2", 1, "takes 1 argument"},
      {"colour red", 1, "whole number"},
      {"at 1 70000", 1, "whole number"},
      {"at 10 30", 1, "argument 2 of at, a row, must be from 1 to 24, not 30"},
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
  // A line that starts with # is a comment and would parse, so the length, one byte past the
  // limit, is what must fail here.
  EXPECT_FALSE(ParsePage(std::string(PageFileLimit + 1, '#'), page, error));
}

// Every numeric argument takes what the terminal can place or draw, both ends included.
TEST(Page, NumbersOutsideTheirRangeAreRefused) {
  // Both ends must be accepted and their neighbours outside refused: for the first argument of at,
  // 1 and 80 parse, 0 and 81 do not.
  struct Case {
    std::string before, after;  // the statement around the argument
    int low, high;
  };
  const std::vector<Case> cases = {
      {"colour ", "", 0, 15},
      {"at ", " 5", 1, 80},
      {"at 10 ", "", 1, 24},
      {"line ", " 0 0 0 1", 0, 639},
      {"line 0 ", " 0 0 1", 0, 479},
      {"line 0 0 ", " 0 1", 0, 639},
      {"line 0 0 0 ", " 1", 0, 479},
      {"box 0 0 0 0 ", "", 0, 15},
      {"circle ", " 1 1 1", 0, 639},
      {"circle 1 ", " 1 1", 0, 479},
      {"circle 1 1 ", " 1", 0, 800},
      {"circle 1 1 1 ", "", 0, 15},
      {"paint 1 1 ", " 1", 0, 15},
      {"paint 1 1 1 ", "", 0, 15},
      {"plot ", " 1 1", 0, 639},
      {"plot 1 1 ", "", 0, 15},
      {"palette ", " 1 1", 0, 15},
      {"palette 1 ", " 1", 0, 63},
      {"palette 1 1 ", "", 0, 63},
      {"icon mail ", " 0", 0, 592},
      {"icon mail 0 ", " key M", 0, 432},
      {"list ", " 1 \"t\"", 50, 1000},
  };
  for (const Case& c : cases) {
    const std::string range = "from " + std::to_string(c.low) + " to " + std::to_string(c.high);
    for (const int v : {c.low, c.high}) {
      const std::string text = c.before + std::to_string(v) + c.after;
      Page page;
      PageError error;
      EXPECT_TRUE(ParsePage(text, page, error)) << text << ": " << error.message;
    }
    for (const int v : {c.low - 1, c.high + 1}) {
      const std::string text = "cls\n" + c.before + std::to_string(v) + c.after;
      Page page;
      PageError error;
      EXPECT_FALSE(ParsePage(text, page, error)) << text;
      EXPECT_EQ(error.line, 2) << text;
      EXPECT_NE(error.message.find(range + ", not " + std::to_string(v)), std::string::npos)
          << text << ": " << error.message;
    }
  }
  // A list box's buttons are bits; texts the terminal would cut or leave out are refused too.
  struct Refused {
    std::string text;
    const char* says;
  };
  // 16 is not among the button bits, and each text is one character too long: 62 for 61, 13 for
  // 12, 41 for 40.
  const std::vector<Refused> refused = {
      {"list 50 16 \"t\"", "a sum of 1, 2, 4, 8 and 16384"},
      {"list 50 1 \"" + std::string(62, 'x') + "\"", "title is at most 61 characters, not 62"},
      {"icon thirteenchars 0 0", "name is at most 12 characters"},
      {"stats \"" + std::string(41, 'x') + "\"", "at most 40 characters"},
      {"stats \"a\" \"" + std::string(41, 'x') + "\"", "at most 40 characters"},
  };
  for (const Refused& r : refused) {
    Page page;
    PageError error;
    EXPECT_FALSE(ParsePage(r.text, page, error)) << r.text;
    EXPECT_NE(error.message.find(r.says), std::string::npos) << r.text << ": " << error.message;
  }
  Page page;
  PageError error;
  // The upper limits together: 16399 is 16384 + 8 + 4 + 2 + 1, every button at once.
  EXPECT_TRUE(ParsePage("list 1000 16399 \"" + std::string(61, 'x') + "\"", page, error))
      << error.message;
}

TEST(Page, KeysBindUpperCased) {
  Page page;
  PageError error;
  // Parsing is asserted, not just expected, because at() below throws when a key is missing.
  ASSERT_TRUE(ParsePage("on q goto quit\non enter goto menu\non any goto other", page, error));
  EXPECT_EQ(page.bindings.at('Q').page, "quit");
  EXPECT_EQ(page.bindings.at(EnterKey).page, "menu");
  EXPECT_EQ(page.bindings.at(AnyKey).page, "other");
  // Bindings are kept beside the statements, not among them, so a page of on lines has nothing to
  // send.
  EXPECT_TRUE(page.statements.empty());
}

}  // namespace
}  // namespace kota::host
