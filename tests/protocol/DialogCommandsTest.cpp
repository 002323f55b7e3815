// The host's list box, yes/no prompt and statistics panel, from the packets to the replies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/devices/MouseDriver.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/ListBoxes.h"
#include "protocol/StatsPanel.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/IdleSteps.h"
#include "ui/ListDialog.h"

namespace kota::test {
namespace {

using platform::LeftButton;
using platform::MiddleButton;
using platform::RightButton;

std::string NewListBox(int capacity, int flags, std::string_view title) {
  return Packet(code::NewListBox, Words({capacity, flags}) + std::string(title));
}
std::string AddListBox(std::string_view item) {
  return Packet(code::AddListBox, item);
}
std::string SelectListBox() {
  return Packet(code::SelectListBox);
}
std::string YesNo(std::string_view defaultAndQuestion) {
  return Packet(code::YesNo, defaultAndQuestion);
}
// "sysinfo" with the counters and whatever follows them.
std::string Sysinfo(const std::vector<int32_t>& counters, std::string_view lines = {}) {
  std::string rest;
  for (int k = 0; k < 20; ++k)
    rest += Long(k < static_cast<int>(counters.size()) ? counters[k] : 0);
  return Packet(code::Sysinfo, rest + std::string(lines));
}

// The protocol fixture with steps given each time the program goes idle: keys, presses, or
// bytes from the host.
class Dialogs : public ProtocolTest {
 protected:
  // Bytes from the host, as a step.
  void ThenHost(std::string bytes) {
    steps.Then([this, bytes] {
      line.Send(bytes);
      tm.machine.ResetQuiet();
    });
  }

  template <typename F>
  int Run(F call) {
    return RunToHalt(call).value_or(-1);
  }

  // The host sends the bytes and the terminal takes them; the status the run ended with (-1
  // when everything was taken).
  int Host(std::string_view bytes) {
    return Run([&] { Receive(bytes); });
  }

  void Paint() { PaintEveryColour(display()); }
  std::vector<uint8_t> Snapshot() { return test::Snapshot(display()); }
  bool TextLinesAt(int row, int column, std::string_view text, int colour, int from, int to) {
    return test::TextLinesAt(display(), row, column, text, colour, from, to);
  }

  ScratchDirectory dir;

 public:
  IdleSteps steps{tm};
};

// --- list boxes --------------------------------------------------------------------------

TEST(ColourPairs, AreRemoved) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x03"
       "4word",
       "word"},
      {"end\x03", "end"},
      {"\x03\x03x", "x"},
      {"a\x03"
       "1b\x03"
       "2c",
       "abc"},
      {"\x03\x03\x03\x03", ""},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    RemoveColourPairs(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST_F(Dialogs, NewListBoxBringsTheCapacityWithinItsLimits) {
  struct Case {
    int word, capacity;
  };
  for (const Case c :
       {Case{10, 50}, {50, 50}, {51, 51}, {1000, 1000}, {5000, 1000}, {-1, 50}, {-32768, 50}}) {
    ASSERT_EQ(Host(NewListBox(c.word, 3, "T")), -1);
    EXPECT_EQ(term.listBox.capacity, c.capacity) << c.word;
    EXPECT_EQ(term.listItems.room, c.capacity) << c.word;
    EXPECT_EQ(term.listBox.buttonFlags, 3);
  }
  // The title as it stands, spaces included; one of 62 characters makes the packet too long.
  ASSERT_EQ(Host(NewListBox(60, 1, " Pick one ")), -1);
  EXPECT_EQ(term.listItems.title, " Pick one ");
  ASSERT_EQ(Host(NewListBox(70, 2, std::string(61, 't'))), -1);
  EXPECT_EQ(term.listBox.capacity, 70);
  ASSERT_EQ(Host(NewListBox(80, 4, std::string(62, 'u'))), -1);
  EXPECT_EQ(term.listBox.capacity, 70);
  EXPECT_EQ(term.listItems.title, std::string(61, 't'));
}

TEST_F(Dialogs, AddListBoxStoresItemsUpToTheCapacity) {
  ASSERT_EQ(Host(NewListBox(10, 0, "T")), -1);
  for (int i = 1; i <= 51; ++i)
    ASSERT_EQ(Host(AddListBox("\x03"
                              "4item " +
                              std::to_string(i))),
              -1);
  EXPECT_EQ(term.listItems.items.Count(), 50);
  EXPECT_EQ(term.listItems.items[50], "item 50");
  EXPECT_EQ(term.listItems.width, 7);
  ASSERT_EQ(Host(NewListBox(60, 0, "T")), -1);
  EXPECT_EQ(term.listItems.items.Count(), 0);
  EXPECT_EQ(term.listItems.width, 0);
}

TEST_F(Dialogs, SelectListBoxRepliesWithTheChoice) {
  ASSERT_EQ(Host(NewListBox(50, listflag::Quit, "Files")), -1);
  for (const char* item : {"alpha", "beta", "gamma"}) ASSERT_EQ(Host(AddListBox(item)), -1);
  const ListGeometry g = ListGeometryFor(5, 3);
  steps.Then([&] {
    EXPECT_TRUE(TextAt(g.tr + 1, g.col + 1, "alpha", 14));
    EXPECT_TRUE(TextAt(g.tr + 3, g.col + 1, "gamma", 7));
  });
  steps.Click(g.x1 + 10, (g.tr + 2) * 16 - 8);
  ASSERT_EQ(Host(SelectListBox()), -1);
  EXPECT_EQ(line.sent, "2\r");
  // The items are gone; the rest of the box stays.
  EXPECT_EQ(term.listItems.items.Count(), 3);
  EXPECT_EQ(term.listItems.room, 100);
  EXPECT_EQ(term.listBox.capacity, 50);
  EXPECT_EQ(term.listBox.buttonFlags, listflag::Quit);

  // A button's letter as it stands.
  line.sent.clear();
  steps.Keys("\x1b");
  ASSERT_EQ(Host(NewListBox(50, listflag::Quit, "Files") + AddListBox("one") + SelectListBox()),
            -1);
  EXPECT_EQ(line.sent, "Q");
}

TEST_F(Dialogs, SelectListBoxOfAnEmptyListDoesNothing) {
  ASSERT_EQ(Host(NewListBox(50, 1, "Files")), -1);
  display().Locate(3, 3);
  display().Print("kept");
  ASSERT_EQ(Host(SelectListBox()), -1);
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(TextAt(3, 3, "kept", 15));
}

TEST_F(Dialogs, AddListBoxAfterASelectNeverWritesPastTheArray) {
  // Capacity 300; shown once with 7 items; the array is back to room for 100 while the count
  // stays at 7: items 8 to 100 are taken, every later one is dropped.
  ASSERT_EQ(Host(NewListBox(300, 0, "T")), -1);
  for (int i = 1; i <= 7; ++i) ASSERT_EQ(Host(AddListBox("x")), -1);
  steps.Keys("\r");
  ASSERT_EQ(Host(SelectListBox()), -1);
  for (int i = 8; i <= 120; ++i) ASSERT_EQ(Host(AddListBox("item " + std::to_string(i))), -1);
  EXPECT_EQ(term.listItems.items.Count(), 100);
  EXPECT_EQ(term.listItems.room, 100);
  EXPECT_EQ(term.listItems.items[100], "item 100");
  EXPECT_EQ(term.listItems.items[7], "");
}

TEST_F(Dialogs, AListBoxWiderThanTheScreenStaysClickable) {
  ASSERT_EQ(Host(NewListBox(50, listflag::Quit, "Wide")), -1);
  ASSERT_EQ(Host(AddListBox(std::string(100, 'a'))), -1);
  ASSERT_EQ(Host(AddListBox(std::string(100, 'b'))), -1);
  EXPECT_EQ(term.listItems.width, 100);
  const ListGeometry g = ListGeometryFor(100, 2);
  steps.Click(g.x2 + 8, g.y2 - 4);   // the down arrow
  steps.Click(g.x1 + 4, g.y2 + 20);  // Quit
  ASSERT_EQ(Host(SelectListBox()), -1);
  EXPECT_EQ(line.sent, "Q");
  EXPECT_EQ(term.listItems.current, 2);
}

// --- the yes/no prompt -------------------------------------------------------------------

class YesNoTest : public Dialogs {
 protected:
  // Asks the question with the default and gives the steps; what the host got back.
  std::string Answer(std::string_view defaultAnswer, std::string_view question = "Continue?") {
    line.sent.clear();
    const int status = Host(YesNo(std::string(defaultAnswer) + std::string(question)));
    EXPECT_EQ(status, -1);
    return line.sent;
  }
};

TEST_F(YesNoTest, KeysAndClicks) {
  struct Case {
    std::string defaultAnswer;
    std::function<void(YesNoTest&)> steps;
    std::string answer;
  };
  const Case cases[] = {
      {"Y", [](YesNoTest& t) { t.steps.Keys("\r"); }, "Y"},
      {"y", [](YesNoTest& t) { t.steps.Keys("\r"); }, "y"},
      {"Y", [](YesNoTest& t) { t.steps.Keys("n"); }, "N"},
      {"N", [](YesNoTest& t) { t.steps.Keys("Y"); }, "Y"},
      {"Y",
       [](YesNoTest& t) {
         t.steps.Keys("\x1bq1 ");
         t.steps.Keys("x");
         t.steps.Keys("n");
       },
       "N"},
      {"Y", [](YesNoTest& t) { t.steps.Click(330, 260); }, "N"},
      {"N", [](YesNoTest& t) { t.steps.Click(220, 252); }, "Y"},
      {"N", [](YesNoTest& t) { t.steps.Click(300, 274); }, "Y"},
      {"N", [](YesNoTest& t) { t.steps.Click(400, 274); }, "N"},
      {"Q", [](YesNoTest& t) { t.steps.Click(10, 10, MiddleButton); }, "Q"},
      {"Y",
       [](YesNoTest& t) {
         t.steps.Click(250, 260, RightButton);
         t.steps.Click(250, 260, RightButton | LeftButton);
         t.steps.Click(310, 260);  // between the boxes
         t.steps.Click(350, 260);
       },
       "N"},
  };
  for (const Case& c : cases) {
    steps.Clear();
    c.steps(*this);
    EXPECT_EQ(Answer(c.defaultAnswer), c.answer) << c.defaultAnswer;
  }
  // Without a default (a packet of the code alone) Enter answers with nothing.
  steps.Clear();
  line.sent.clear();
  steps.Keys("\r");
  EXPECT_EQ(Host(YesNo("")), -1);
  EXPECT_EQ(line.sent, "");
}

TEST_F(YesNoTest, ThePanelAndTheDefaultsHighlight) {
  steps.Then([&] {
    EXPECT_TRUE(TextAt(14, (80 - 9) / 2, "Continue?", 15));
    EXPECT_TRUE(TextAt(17, 32, "Yes", 15));
    EXPECT_EQ(Pixel(220, 252), 14);
    EXPECT_EQ(Pixel(224, 254), 15);  // the default's inner outline
    EXPECT_EQ(Pixel(320, 252), 14);
    EXPECT_EQ(Pixel(324, 254), 0);
    EXPECT_EQ(Pixel(165, 300), 7);
    EXPECT_TRUE(tm.machine.mouse.PointerShown());
  });
  steps.Keys("y");
  EXPECT_EQ(Answer("Y"), "Y");
  // A lower-case default highlights nothing.
  steps.Then([&] {
    EXPECT_EQ(Pixel(224, 254), 0);
    EXPECT_EQ(Pixel(324, 254), 0);
  });
  steps.Keys("\r");
  EXPECT_EQ(Answer("n"), "n");
}

TEST_F(YesNoTest, SpaceShowsWhatLiesUnderUntilAKeyOrClick) {
  Paint();
  display().Locate(4, 9);
  const std::vector<uint8_t> before = Snapshot();
  steps.Then([&] { EXPECT_EQ(Pixel(165, 165), 7); });
  steps.Keys(" ");
  steps.Then([&] { EXPECT_TRUE(Snapshot() == before); });
  // The key that brings the panel back does not answer.
  steps.Keys("y");
  steps.Then([&] { EXPECT_EQ(Pixel(165, 165), 7); });
  steps.Keys(" ");
  // Nor does the click, even on a box.
  steps.Click(250, 260);
  steps.Then([&] { EXPECT_EQ(Pixel(165, 165), 7); });
  steps.Keys("n");
  EXPECT_EQ(Answer("Y"), "N");
  EXPECT_TRUE(Snapshot() == before);
  EXPECT_EQ(display().CursorRow(), 4);
  EXPECT_EQ(display().CursorColumn(), 9);
  EXPECT_TRUE(tm.machine.mouse.PointerShown());
}

// --- the statistics panel ----------------------------------------------------------------

TEST(StatsRow, Formats) {
  struct Case {
    std::string_view format;
    int32_t first, second;
    std::string out;
  };
  const Case cases[] = {
      {"Calls:     ####### #######", 1234, 5, "Calls:        1234       5"},
      {"Calls:     ####### #######", 0, -5, "Calls:           0      -5"},
      {"Calls:     ####### #######", 9999999, -999999, "Calls:     9999999 -999999"},
      // Too wide: whole, the field widened.
      {"Calls:     ####### #######", 12345678, 1, "Calls:     12345678       1"},
      {"Calls:     ####### #######", -2147483647 - 1, 2147483647,
       "Calls:     -2147483648 2147483647"},
      {"Days Online: #####", 99999, 0, "Days Online: 99999"},
      {"Days Online: #####", 123456, 0, "Days Online: 123456"},
      {"Days Online: #####", -12345, 0, "Days Online: -12345"},
  };
  for (const Case& c : cases) {
    std::string out;
    FormatStatsRow(out, c.format, c.first, c.second);
    EXPECT_EQ(out, c.out);
  }
}

TEST_F(Dialogs, StatsPanelShowsTheFiguresAndRepliesWhenClosed) {
  Paint();
  std::vector<int32_t> counters(20, 0);
  counters[0] = 1234;  // calls, total
  counters[1] = 5;     // calls, today
  counters[10] = 42;   // days online
  counters[17] = 77;   // e-mails, total
  term.emulator.textColour = 11;
  display().SetColour(11);
  steps.Then([&] {
    EXPECT_FALSE(tm.machine.mouse.PointerShown());
    EXPECT_TRUE(TextAt(11, 24, "Welcome back", 11));
    EXPECT_TRUE(TextAt(12, 24, "Second line", 11));
    EXPECT_TRUE(TextAt(14, 24, "             Total   Today", 2));
    EXPECT_TRUE(TextAt(15, 38, "1234", 11));
    EXPECT_TRUE(TextAt(15, 49, "5", 11));
    EXPECT_TRUE(TextAt(15, 24, "Calls:", 11));
    EXPECT_TRUE(TextAt(18, 24, "Emails:         77       0", 11));
    EXPECT_TRUE(TextAt(21, 24, "Days Online:    42", 11));
    EXPECT_EQ(Pixel(165, 145), 7);
    EXPECT_EQ(Pixel(165, 348), 7);
    EXPECT_EQ(Pixel(10, 10), 0);  // the screen was cleared
    EXPECT_EQ(line.sent, "");
  });
  // The middle button does not close it; a key does.
  steps.Click(300, 300, MiddleButton);
  steps.Keys("x");
  const std::string lines = "   Welcome back" + std::string(25, ' ') + "Second line   ";
  ASSERT_EQ(Host(Sysinfo(counters, lines)), -1);
  EXPECT_EQ(line.sent, "\r");
  EXPECT_TRUE(Snapshot() == std::vector<uint8_t>(640 * 480, 0));
  EXPECT_EQ(display().CursorRow(), 22);
  EXPECT_EQ(display().CursorColumn(), 1);
  EXPECT_EQ(display().Colour(), 11);
  EXPECT_TRUE(tm.machine.mouse.PointerShown());
  // The key was taken; nothing else is waiting.
  EXPECT_TRUE(tm.machine.keyboard.Empty());
}

TEST_F(Dialogs, StatsPanelClosesOnTheLeftOrRightButton) {
  for (const uint16_t button : {LeftButton, RightButton}) {
    line.sent.clear();
    steps.Then([this, button] { tm.Mouse(100, 100, button); });
    ASSERT_EQ(Host(Sysinfo({})), -1);
    EXPECT_EQ(line.sent, "\r");
    // The button is not waited for: it is still down for whoever reads the mouse next.
    EXPECT_EQ(tm.machine.mouse.Buttons(), button);
    tm.Mouse(100, 100, 0);
  }
}

TEST_F(Dialogs, AShortStatsPacketIsIgnored) {
  display().Locate(2, 2);
  display().Print("kept");
  // The collector always completes the 80 counter bytes; a shorter text reaches the panel only
  // from elsewhere.
  std::string text = Sysinfo({}).substr(1, 81);
  ASSERT_EQ(text.size(), 81u);
  text.pop_back();
  ASSERT_EQ(Run([&] { DispatchCommand(term, text); }), -1);
  EXPECT_EQ(line.sent, "");
  EXPECT_TRUE(TextAt(2, 2, "kept", 15));
  // 81 bytes are enough: the figures with two empty text lines.
  steps.Keys("x");
  ASSERT_EQ(Run([&] { DispatchCommand(term, Sysinfo({7}).substr(1, 81)); }), -1);
  EXPECT_EQ(line.sent, "\r");
}

// --- downloads under the waiting dialogs -------------------------------------------------

std::string FileText(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Dialogs, DownloadsGoOnUnderEveryWaitingDialog) {
  struct Case {
    std::string name;
    std::string opening;  // the packets that open the dialog
    std::function<void(Dialogs&)> close;
    std::string reply;
  };
  const Case cases[] = {
      {"LIST.BIN", NewListBox(50, 1, "T") + AddListBox("a") + SelectListBox(),
       [](Dialogs& t) { t.steps.Keys("q"); }, "Q"},
      {"YESNO.BIN", YesNo("NOk?"), [](Dialogs& t) { t.steps.Keys("\r"); }, "N"},
      {"STATS.BIN", Sysinfo({}), [](Dialogs& t) { t.steps.Keys(" "); }, "\r"},
  };
  for (const Case& c : cases) {
    steps.Clear();
    line.sent.clear();
    std::string data(600, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    ASSERT_EQ(Host(Packet(code::Vhdr, Long(600) + Word(256) + c.name)), -1);
    // The blocks arrive while the dialog waits, each when the terminal has gone idle.
    for (size_t at = 0; at < data.size(); at += 256) {
      std::string block = data.substr(at, 256);
      block.resize(256, '\0');
      ThenHost(Packet(code::Vdata, block));
    }
    // What is not a download packet is lost while the dialog waits.
    ThenHost("lost");
    steps.Then([this, name = c.name] { EXPECT_EQ(FileText(name).size(), 600u) << name; });
    c.close(*this);
    ASSERT_EQ(Host(c.opening), -1) << c.name;
    EXPECT_EQ(line.sent, c.reply);
    EXPECT_EQ(FileText(c.name), data) << c.name;
    EXPECT_EQ(output, "") << c.name;
    Drain();
    EXPECT_EQ(output, "") << c.name;
  }
}

}  // namespace
}  // namespace kota::test
