// The transfer menus and the launcher: the command lines they run, the prompts, the shared
// file name, and the terminal they leave behind.
#include "menus/Transfers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/Cpu.h"
#include "tests/support/FakeLine.h"
#include "tests/ui/UiFixture.h"

namespace kota::test {
namespace {

std::string Joined(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : "|") + w;
  return line;
}

TEST(TransferCommandLine, PortFlowControlAndSound) {
  struct Case {
    int16_t port, flow, sound;
    const char* argument;
    const char* words;  // joined by |
  };
  const Case cases[] = {
      {2, 1, 1, "-ZR .\\", "QTX|2|/S|/F|/Z|-ZR|.\\"},
      {1, 0, 0, "-ZR .\\", "QTX|1|/S|-ZR|.\\"},
      {3, 1, 0, "-YR .\\", "QTX|3|/S|/F|-YR|.\\"},
      {4, 0, 1, "-GR .\\", "QTX|4|/S|/Z|-GR|.\\"},
      {2, 7, 0, "-XR REPORT.TXT", "QTX|2|/S|/F|-XR|REPORT.TXT"},
      // The name is one word whatever it holds.
      {1, 0, 0, "-ZS MY FILE;RM *", "QTX|1|/S|-ZS|MY FILE;RM *"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.port = c.port, s.flowControl = c.flow, s.sound = c.sound;
    EXPECT_EQ(Joined(TransferCommandLine(s, c.argument)), c.words) << c.argument;
  }
}

class TransfersTest : public UiTest {
 protected:
  TransfersTest() {
    line.lines = FakeLine::Connected;
    tm.machine.cpu.Plug(1, &line);
    term.settings.port = 1;
    term.settings.flowControl = 0;
    term.settings.sound = 0;
    const PortAddress port = PortTable(1);
    term.serial.SetLine(port.base, 2400);
    term.serial.OpenPort(port.base, port.irq, 0);
    term.serial.SetDtr(1);
    term.emulator.textColour = 11;
  }
  // The line goes before the machine does.
  ~TransfersTest() override { tm.machine.cpu.Plug(1, nullptr); }
  // Picks item (1..5) of the open protocol list.
  void ThenItem(int item) {
    for (int i = 1; i < item; ++i) steps.Scan(platform::scan::Down);
    steps.Keys("\r");
  }
  // Runs a menu; the command lines it ran.
  std::vector<std::string> RunMenu(Next (*menu)(MenuContext&)) {
    const size_t before = tm.interpreter.History().size();
    const int16_t shown = term.pointerCount;
    Next next = Next::Quit;
    EXPECT_EQ(Run([&] { next = menu(term); }), -1) << "the menu waited for more";
    EXPECT_EQ(next, Next::LoopTop);
    // Back in the terminal: graphics mode, a cleared screen, the pointer shown, the port open.
    EXPECT_FALSE(display().IsTextMode());
    EXPECT_EQ(Pixel(320, 240), 0);
    EXPECT_EQ(Pixel(200, 130), 0);
    EXPECT_EQ(term.pointerCount, shown);
    EXPECT_TRUE(term.serial.IsOpen());
    EXPECT_TRUE(line.dtr);
    // The host's text goes on in its own colour.
    EXPECT_EQ(display().Colour(), 11);
    const auto& history = tm.interpreter.History();
    return {history.begin() + static_cast<std::ptrdiff_t>(before), history.end()};
  }
  using Lines = std::vector<std::string>;
  FakeLine line;
};

TEST_F(TransfersTest, DownloadsAskForANameOnlyForXmodem) {
  struct Case {
    int item;
    const char* typed;  // nullptr: no prompt expected
    Lines ran;
  };
  const Case cases[] = {
      {1, "report.txt\r", {"QTX 1 /S -XR REPORT.TXT"}},
      {2, "\r", {"QTX 1 /S -XR REPORT.TXT"}},  // the same line as Xmodem; the name kept
      {3, nullptr, {"QTX 1 /S -YR .\\"}},
      {4, nullptr, {"QTX 1 /S -GR .\\"}},
      {5, nullptr, {"QTX 1 /S -ZR .\\"}},
  };
  for (const Case& c : cases) {
    ThenItem(c.item);
    if (c.typed != nullptr) steps.Keys(c.typed);
    EXPECT_EQ(RunMenu(DownloadMenu), c.ran) << c.item;
    EXPECT_TRUE(steps.Empty()) << c.item;
    steps.Clear();
  }
}

TEST_F(TransfersTest, UploadsAlwaysAskAndStartFromAnEmptyName) {
  term.transferFileName = "OLD.TXT";
  const struct {
    int item;
    const char* typed;
    Lines ran;
  } cases[] = {
      {1, "a.txt\r", {"QTX 1 /S -XS A.TXT"}},
      {2, "k.bin\r", {"QTX 1 /S -KS K.BIN"}},
      {3, "y.bin\r", {"QTX 1 /S -YS Y.BIN"}},
      {4, "g.bin\r", {"QTX 1 /S -YS G.BIN"}},  // Ymodem G as Ymodem
      {5, "my file.zip   \r", {"QTX 1 /S -ZS MY FILE.ZIP"}},
      {5, "\r", {}},                                 // the prompt opened empty: nothing runs
      {1, "    \r", {}},                             // all blanks: nothing runs
      {3, "esc.txt\x1b", {"QTX 1 /S -YS ESC.TXT"}},  // Esc keeps what was typed
  };
  for (const auto& c : cases) {
    ThenItem(c.item);
    steps.Keys(c.typed);
    EXPECT_EQ(RunMenu(UploadMenu), c.ran) << c.typed;
    EXPECT_TRUE(steps.Empty()) << c.typed;
    steps.Clear();
  }
}

TEST_F(TransfersTest, TheNextDownloadPromptOffersTheUploadName) {
  ThenItem(1);
  steps.Keys("up.txt\r");
  EXPECT_EQ(RunMenu(UploadMenu), Lines{"QTX 1 /S -XS UP.TXT"});
  // The upload menu empties the name only when its list closes, so the download prompt opens
  // with it.
  EXPECT_EQ(term.transferFileName, "UP.TXT");
  ThenItem(1);
  steps.Keys("\r");
  EXPECT_EQ(RunMenu(DownloadMenu), Lines{"QTX 1 /S -XR UP.TXT"});
}

TEST_F(TransfersTest, QuitRunsNothing) {
  for (auto menu : {DownloadMenu, UploadMenu}) {
    steps.Keys("\x1b");
    EXPECT_EQ(RunMenu(menu), Lines{});
    steps.Keys("q");
    EXPECT_EQ(RunMenu(menu), Lines{});
  }
}

TEST_F(TransfersTest, OptionsFollowTheSettings) {
  term.settings.flowControl = 1;
  term.settings.sound = 1;
  ThenItem(5);
  EXPECT_EQ(RunMenu(DownloadMenu), Lines{"QTX 1 /S /F /Z -ZR .\\"});
}

}  // namespace
}  // namespace kota::test
