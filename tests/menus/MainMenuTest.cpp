#include "menus/MainMenu.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "menus/CaptureFile.h"
#include "menus/ShellToDos.h"
#include "protocol/CommandDispatcher.h"
#include "terminal/StartUp.h"
#include "tests/menus/MenuFixture.h"
#include "tests/peer/HostPacket.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;
using platform::LeftButton;

// In menu order, so entry n is Items[n - 1]. The second text is the one shown while capture is
// off.
const char* const Items[] = {"Shell to DOS",      "Capture File (OFF)", "Configuration",
                             "Dialing Directory", "Download Files",     "Upload Files",
                             "Quit to DOS"};

std::string FormatLine(int n) {
  return "line " + std::to_string(n) + " \r";
}

// Permission bits of the file, or 0 when stat fails, so a missing file cannot pass a comparison
// with 0600.
unsigned Mode(const char* name) {
  struct stat info {};
  return ::stat(name, &info) == 0 ? info.st_mode & 07777u : 0u;
}

class Menu : public MenuTest {};

TEST_F(Menu, ShowsItsSevenItemsAndTheCaptureItemFlips) {
  ThenMenu();
  Then([this] {
    EXPECT_EQ(term.listItems.items.Count(), 7);
    EXPECT_EQ(term.listItems.width, 24);
    EXPECT_EQ(term.listItems.title, "KOTA Main Menu");
    for (int n = 1; n <= 7; ++n) EXPECT_TRUE(EntryIn(n, Items[n - 1], n == 1 ? Yellow : Grey));
    EXPECT_TRUE(TextAt(17, 29, "Quit", 9));
    EXPECT_FALSE(fs::exists(CaptureFileName));
  });
  ThenPick(2);
  Then([this] {
    EXPECT_TRUE(EntryIn(2, "Capture File (ON)", Yellow));
    EXPECT_EQ(Highlighted(), 2);
    // captureName also tells whether capture is on: it holds the file name while on and is empty
    // while off.
    EXPECT_EQ(term.capture.captureName, CaptureFileName);
    EXPECT_TRUE(fs::exists(CaptureFileName));
    EXPECT_EQ(Mode(CaptureFileName), 0600u);
  });
  ThenPick(2);
  Then([this] {
    EXPECT_TRUE(EntryIn(2, "Capture File (OFF)", Yellow));
    EXPECT_EQ(term.capture.captureName, "");
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Menu, CaptureAppendsAndEndsWithALineEndOnlyWhenSomethingWaits) {
  WriteFile(CaptureFileName, "old\r\n");
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenHost("new\r");
  ThenMenu();
  ThenPick(2);
  // The old content stays, "new\r" is stored as "new\r\n", and switching off adds one more "\r\n".
  Then([] { EXPECT_EQ(ReadFile(CaptureFileName), "old\r\nnew\r\n\r\n"); });
  // On and off again with nothing received: no line end of its own.
  ThenPick(2);
  ThenPick(2);
  Then([] { EXPECT_EQ(ReadFile(CaptureFileName), "old\r\nnew\r\n\r\n"); });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Menu, QuitWritesTheCaptureKeepsAPartialDownloadAndClosesThePort) {
  using testpeer::Long;
  using testpeer::Packet;
  using testpeer::Word;
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenHost("abc" + Packet(code::Vhdr, Long(100) + Word(4) + "PART") + Packet(code::Vdata, "wxyz"));
  ThenMenu();
  ThenPick(7);
  // The call is up: Yes hangs it up.
  ThenKeys("y");
  EXPECT_EQ(RunTerminal(), Ended);
  EXPECT_EQ(ReadFile(CaptureFileName), "abc\r\n");
  EXPECT_EQ(ReadFile("PART"), "wxyz");
  EXPECT_EQ(term.download.size, 0);
  EXPECT_FALSE(term.serial.IsOpen());
  EXPECT_EQ(tm.machine.cpu.GetVector(platform::IrqVectorBase + 4), platform::InterruptHandler{});
  EXPECT_EQ(line.dtrDrops, 1);
}

TEST_F(Menu, QuitToDosWithACallUpAsksFirstAndNoComesBackToTheMenu) {
  ThenMenu();
  Then([this] {
    const ListGeometry g = Geometry();
    tm.Mouse(g.x1 + 20, (g.tr + 6) * platform::CellHeight + 8, LeftButton);
  });
  Then([this] { tm.Mouse(tm.machine.mouse.X(), tm.machine.mouse.Y(), 0); });
  Then([this] {
    EXPECT_TRUE(TextAt(14, (80 - static_cast<int>(CloseQuestion.size())) / 2, CloseQuestion, 15));
    // Enter takes the default, No.
    tm.TypeKeys("\r");
  });
  Then([this] {
    EXPECT_EQ(term.listItems.title, MainMenuTitle);
    EXPECT_EQ(Highlighted(), 7);
    tm.TypeKeys("\r");
  });
  ThenKeys("n");
  Then([this] {
    EXPECT_EQ(term.listItems.title, MainMenuTitle);
    EXPECT_TRUE(term.serial.IsOpen());
  });
  // Without the call the menu's quit ends at once.
  Then([this] {
    line.lines.dcd = false;
    tm.TypeKeys("\r");
  });
  EXPECT_EQ(RunTerminal(), Ended);
  EXPECT_EQ(line.dtrDrops, 0);
  EXPECT_FALSE(term.serial.IsOpen());
}

// The first screen's hint on how to call a host belongs to the time before the first call: the
// first byte from a host or the first dial takes it away, and the banner after the
// Configuration comes without it.
class DialHint : public MenuTest {
 protected:
  bool HintShown() { return TextAt(BannerDialHintRow, 1, BannerDialHint, BannerDialHintColour); }
  // Through the Configuration and back to its banner.
  void ThenConfiguration() {
    ThenMenu();
    ThenPick(3);
    ThenKeys("\x1b");
  }
};

TEST_F(DialHint, GoesWithTheFirstByteFromAHostAndDoesNotComeBack) {
  Then([this] { EXPECT_TRUE(HintShown()); });
  // Before any call the banner after the Configuration still has it.
  ThenConfiguration();
  Then([this] {
    EXPECT_TRUE(HintShown());
    line.Send("x");
  });
  Then([this] {
    EXPECT_FALSE(HintShown());
    EXPECT_TRUE(BlankFrom(BannerDialHintRow, 1));
  });
  ThenConfiguration();
  Then([this] {
    EXPECT_TRUE(TextAt(1, 1, std::string(BannerTitle), BannerColour));
    EXPECT_TRUE(BlankFrom(BannerDialHintRow, 1));
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(DialHint, GoesWithTheFirstDial) {
  line.lines.dcd = false;
  // Entry 1 of the default directory, its dial stopped by a key.
  ThenMenu();
  ThenPick(4);
  ThenKeys("\r");
  // After the dial's settle time.
  Then([this] {
    tm.Advance(2.5);
    tm.machine.ResetQuiet();
  });
  ThenKeys(" ");
  ThenConfiguration();
  Then([this] {
    EXPECT_TRUE(TextAt(1, 1, std::string(BannerTitle), BannerColour));
    EXPECT_TRUE(BlankFrom(BannerDialHintRow, 1));
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_TRUE(line.sent.starts_with("ATDT"));
}

TEST_F(Menu, QButtonAndEscapeGoBackToAnEmptyScreen) {
  // Worked out from the menu's width and item count, because no list is on the screen while the
  // steps are being queued.
  const ListGeometry menu = ListGeometryFor(24, 7);
  struct Case {
    const char* name;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"Esc", [this] { tm.TypeKeys("\x1b"); }},
      {"q", [this] { tm.TypeKeys("q"); }},
      {"Q", [this] { tm.TypeKeys("Q"); }},
      {"button", [this, menu] { tm.Mouse(menu.x1 + 30, menu.y2 + 20, LeftButton); }},
  };
  // This loop only queues; the four ways out run one after another in the single RunTerminal
  // below.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThenMenu();
    Then(c.leave);
    // Releases the button that the click case pressed.
    Then([this] { tm.Mouse(300, 300, 0); });
    Then([this] {
      EXPECT_FALSE(display().IsTextMode());
      // Only the text cursor at the top left and the carrier lamp at the top right are left.
      for (int column = 2; column <= 78; ++column) EXPECT_TRUE(CellShows(1, column, ' ', 0));
      for (int row = 2; row <= 30; ++row) EXPECT_TRUE(BlankFrom(row, 1)) << row;
      // The terminal goes on: a key goes to the host.
      tm.TypeKeys("k");
    });
    // TakeSent has to empty the record as well, or the second pass would find "kk".
    Then([this] { EXPECT_EQ(line.TakeSent(), "k"); });
  }
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Menu, ThePositionIsKeptWhileTheMenuComesBackAndResetOnEachEntry) {
  ThenMenu();
  ThenScan(platform::scan::Down);
  ThenScan(platform::scan::Down);
  ThenScan(platform::scan::Down);
  // Leaving the dialing directory comes back to the menu with the highlight where it was.
  ThenKeys("\r");
  Then([this] { EXPECT_EQ(term.listItems.title, "Dialing Directory"); });
  ThenKeys("q");
  // Three Downs from item 1 gave 4, and the directory returns to the same showing of the menu. The
  // protocol lists below leave the menu, so F1 opens it afresh on item 1.
  Then([this] { EXPECT_EQ(Highlighted(), 4); });
  // Items 5 and 6 open their protocol lists, whose Quit ends at the top of the loop.
  ThenPick(5);
  Then([this] { EXPECT_EQ(term.listItems.title, "Download Via"); });
  ThenKeys("\x1b");
  ThenMenu();
  Then([this] { EXPECT_EQ(Highlighted(), 1); });
  ThenPick(6);
  Then([this] { EXPECT_EQ(term.listItems.title, "Upload Via"); });
  ThenKeys("\x1b");
  ThenMenu();
  Then([this] { EXPECT_EQ(Highlighted(), 1); });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(line.sent, "");
}

TEST_F(Menu, TheShellRunsOnTheTextScreenAndTheMenuComesBackOnItsFirstItem) {
  bool textMode = false;
  std::string top;
  // Runs while the interpreter has control. The text screen is gone by the next step, so what it
  // showed is copied out here.
  tm.interpreter.whileRunning = [&] {
    textMode = display().IsTextMode();
    top = TextScreenRow(1);
  };
  ThenMenu();
  ThenScan(platform::scan::Down);
  ThenScan(platform::scan::Up);
  ThenKeys("\r");
  Then([this] {
    EXPECT_FALSE(display().IsTextMode());
    EXPECT_EQ(Highlighted(), 1);
    EXPECT_TRUE(tm.machine.mouse.PointerShown());
    EXPECT_TRUE(term.serial.IsOpen());
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_TRUE(textMode);
  EXPECT_EQ(top.substr(0, ShellMessage.size()), ShellMessage);
  ASSERT_EQ(tm.interpreter.History().size(), 1u);
  EXPECT_EQ(tm.interpreter.History()[0], "");
  EXPECT_EQ(line.dtrDrops, 0);
}

TEST_F(Menu, WhatArrivesDuringTheShellIsShownAfterwardsNoneLost) {
  // More than the receive buffer holds, in numbered lines, captured so every byte is seen.
  std::string lines;
  // 9 lines of 8 bytes, 90 of 9 and 501 of 10 make 5892 bytes.
  for (int i = 1; i <= 600; ++i) lines += FormatLine(i);
  size_t heldOnTheLine = 0;
  tm.interpreter.whileRunning = [&] {
    line.Send(lines);
    // The machine goes on delivering the receive interrupt while the shell runs.
    for (int i = 0; i < 20000; ++i) tm.machine.bus.Boundary();
    heldOnTheLine = line.received.size();
  };
  ThenMenu();
  ThenPick(2);
  ThenPick(1);
  ThenKeys("\x1b");
  Then([this] { EXPECT_TRUE(SomeRowBegins("line 600 ", 15)); });
  ThenMenu();
  ThenPick(2);
  EXPECT_EQ(RunTerminal(), Running);
  // Without bytes left waiting on the line, the run would not have tested a full receive buffer.
  EXPECT_GT(heldOnTheLine, 0u);
  std::string captured;
  for (int i = 1; i <= 600; ++i) captured += FormatLine(i) + "\n";
  EXPECT_EQ(ReadFile(CaptureFileName), captured + "\r\n");
}

TEST_F(Menu, AnInterpreterThatCannotStartSaysSoAndTheMenuComesBack) {
  tm.interpreter.status = -1;
  ThenMenu();
  ThenPick(1);
  Then([this] {
    EXPECT_TRUE(display().IsTextMode());
    EXPECT_EQ(TextScreenRow(2).substr(0, ShellFailedMessage.size()), ShellFailedMessage);
    tm.TypeKeys(" ");
  });
  Then([this] {
    EXPECT_FALSE(display().IsTextMode());
    EXPECT_EQ(Highlighted(), 1);
    EXPECT_TRUE(term.serial.IsOpen());
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Menu, ACaptureFileThatCannotBeOpenedLeavesCaptureOffAndSaysWhy) {
  fs::create_symlink("elsewhere/KOTA.CAP", CaptureFileName);
  ThenMenu();
  ThenPick(2);
  Then([this] {
    EXPECT_TRUE(EntryIn(2, "Capture File (OFF)", Yellow));
    EXPECT_TRUE(NoticeShows(CaptureNotAFileNotice));
  });
  // Said once: the next showing is clean.
  ThenPick(5);
  Then([this] { EXPECT_FALSE(NoticeShows(CaptureNotAFileNotice)); });
  ThenKeys("\x1b");
  ThenKeys("k");
  Then([this] { EXPECT_EQ(line.TakeSent(), "k"); });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Menu, CaptureThatCannotBeWrittenTurnsItselfOffAndTheMenuSaysWhy) {
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  Then([this] {
    // The disk is full from here on.
    term.capture.file.reset(std::fopen("/dev/full", "ab"));
    ASSERT_NE(term.capture.file, nullptr);
    // /dev/full opens normally and fails only when written, so enough must arrive to force a
    // flush.
    line.Send(std::string(CaptureFlushSize + 10, 'x'));
  });
  Then([this] {
    EXPECT_EQ(term.capture.captureName, "");
    EXPECT_EQ(term.capture.file, nullptr);
    tm.PressScan(platform::scan::F1);
  });
  Then([this] {
    // Grey because F1 opened the menu afresh with item 1 highlighted; after a pick the entry would
    // be yellow.
    EXPECT_TRUE(EntryIn(2, "Capture File (OFF)", Grey));
    EXPECT_TRUE(NoticeShows(CaptureWriteNotice));
  });
  EXPECT_EQ(RunTerminal(), Running);
}

// The window's close button, as the window presses it: a request that the machine answers at
// the program's next poll, from within whatever the program waits in.
class Close : public MenuTest {
 protected:
  // The terminal run as the program runs it, its quit handler registered. The last step is
  // reached only by a program that did not end.
  int RunProgramToHalt() {
    tm.machine.SetQuitHandler(
        [this](platform::QuitReason reason) { return QuitRequested(term, reason); });
    Then([this] { stillRunning = true; });
    const int status = RunTerminal();
    tm.machine.SetQuitHandler(nullptr);
    return status;
  }
  // A press of the close button, seen as new input (the window pumps it as it does a key).
  void PressClose() {
    tm.machine.RequestClose();
    tm.machine.ResetQuiet();
  }
  void ThenClose() {
    Then([this] { PressClose(); });
  }
  bool QuestionShown() { return SomeRowAt(CloseQuestion); }
  bool SomeRowAt(std::string_view text) {
    const int column = (80 - static_cast<int>(text.size())) / 2;
    for (int row = 1; row <= 30; ++row) {
      if (TextAt(row, column, text, 15)) return true;
    }
    return false;
  }
  bool TextScreenShows(std::string_view text) {
    for (int row = 1; row <= 25; ++row) {
      if (TextScreenRow(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  bool stillRunning = false;
  std::vector<uint8_t> before;
  int hostColour = -1;
};

TEST_F(Close, WithACallUpItAsksThereAndThenOverWhateverIsOpenAndNoGoesOnWhereItWas) {
  // The host's text in the darkest colour it has: the question is still white, and the colour
  // comes back.
  ThenHost("on the line\r\x1b[30m");
  struct Place {
    const char* name;
    std::vector<std::function<void()>> open, leave;
  };
  const auto keys = [this](const char* k) { return [this, k] { tm.TypeKeys(k); }; };
  const auto menu = [this] { tm.PressScan(platform::scan::F1); };
  const auto directory = [this] {
    // The fourth item, highlighted by the arrow keys.
    for (int i = 0; i < 3; ++i) tm.PressScan(platform::scan::Down);
    tm.TypeKeys("\r");
  };
  const Place places[] = {
      {"the terminal", {}, {}},
      {"the main menu", {menu}, {keys("\x1b")}},
      {"the directory", {menu, directory}, {keys("q"), keys("\x1b")}},
      // A dial over the call asks first: the close asks over that question's panel.
      {"the dial's question", {menu, directory, keys("\r")}, {keys("n"), keys("q"), keys("\x1b")}},
  };
  for (const Place& place : places) {
    for (const auto& step : place.open) Then(step);
    Then([this, &place] {
      SCOPED_TRACE(place.name);
      before = Snapshot();
      hostColour = display().Colour();
      PressClose();
    });
    // Pressed twice: still the one question.
    Then([this] { PressClose(); });
    Then([this, &place] {
      SCOPED_TRACE(place.name);
      EXPECT_TRUE(QuestionShown());
      tm.TypeKeys("n");
    });
    Then([this, &place] {
      SCOPED_TRACE(place.name);
      EXPECT_EQ(Snapshot(), before);
      EXPECT_EQ(display().Colour(), hostColour);
    });
    for (const auto& step : place.leave) Then(step);
  }
  // Back at the terminal nothing is asked unasked, and keys go to the host; Enter takes the
  // default, No.
  Then([this] {
    EXPECT_FALSE(QuestionShown());
    line.TakeSent();
    tm.TypeKeys("k");
  });
  ThenClose();
  ThenKeys("\r");
  Then([this] {
    EXPECT_FALSE(QuestionShown());
    EXPECT_TRUE(term.serial.IsOpen());
  });
  EXPECT_EQ(RunProgramToHalt(), 0);
  EXPECT_TRUE(stillRunning);
  EXPECT_EQ(line.sent, "k");
  EXPECT_EQ(line.dtrDrops, 0);
}

TEST_F(Close, YesOverTheMenuHangsUpAndEndsInOrder) {
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenHost("captured\r");
  ThenMenu();
  ThenClose();
  Then([this] {
    EXPECT_TRUE(QuestionShown());
    tm.TypeKeys("y");
  });
  EXPECT_EQ(RunProgramToHalt(), 0);
  EXPECT_FALSE(stillRunning);
  EXPECT_EQ(ReadFile(CaptureFileName), "captured\r\n\r\n");
  EXPECT_EQ(line.dtrDrops, 1);
  EXPECT_FALSE(term.serial.IsOpen());
}

TEST_F(Close, DuringTheShellItAsksOnTheTextScreenAndPutsItBack) {
  // The shell waits for keys until an x, as a shell at its prompt would.
  platform::TextScreen shell{};
  tm.interpreter.whileRunning = [this, &shell] {
    display().Print("C:\\>");
    shell = display().Text();
    for (;;) {
      const std::optional<platform::Key> key = tm.machine.keyboard.ReadKey();
      if (key && key->character == 'x') return;
    }
  };
  ThenMenu();
  ThenPick(1);
  ThenClose();
  Then([this] {
    EXPECT_TRUE(display().IsTextMode());
    EXPECT_TRUE(TextScreenShows(CloseQuestion));
    tm.TypeKeys("n");
  });
  Then([this, &shell] {
    const platform::TextScreen& now = display().Text();
    EXPECT_TRUE(now.cells == shell.cells);
    EXPECT_EQ(now.cursorRow, shell.cursorRow);
    EXPECT_EQ(now.cursorColumn, shell.cursorColumn);
    EXPECT_EQ(now.cursorVisible, shell.cursorVisible);
    tm.TypeKeys("x");
  });
  // Back in the menu after the shell; once more in the shell, and Yes.
  ThenPick(1);
  ThenClose();
  ThenKeys("y");
  EXPECT_EQ(RunProgramToHalt(), 0);
  EXPECT_FALSE(stillRunning);
  EXPECT_EQ(line.dtrDrops, 1);
  EXPECT_FALSE(term.serial.IsOpen());
}

TEST_F(Close, WithNoCarrierItEndsAtOnceWhereverItIs) {
  line.lines.dcd = false;
  ThenMenu();
  ThenPick(4);
  ThenClose();
  EXPECT_EQ(RunProgramToHalt(), 0);
  EXPECT_FALSE(stillRunning);
  EXPECT_EQ(line.dtrDrops, 0);
  EXPECT_TRUE(line.dtr);
  EXPECT_FALSE(term.serial.IsOpen());
}

// A signal from the system ends the program in order, a call up or not, without asking.
TEST_F(Close, ASignalEndsInOrderWithoutAsking) {
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenHost("shown\r");
  ThenMenu();
  Then([this] { tm.machine.RequestEnd(7); });
  EXPECT_EQ(RunProgramToHalt(), 7);
  EXPECT_FALSE(stillRunning);
  EXPECT_EQ(ReadFile(CaptureFileName), "shown\r\n\r\n");
  EXPECT_EQ(line.dtrDrops, 1);
  EXPECT_FALSE(term.serial.IsOpen());
}

}  // namespace
}  // namespace kota::test
