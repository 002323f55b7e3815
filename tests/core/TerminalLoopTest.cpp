#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "menus/CaptureFile.h"
#include "menus/MainMenu.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "terminal/StartUp.h"
#include "terminal/TerminalLoop.h"
#include "tests/core/CoreFixture.h"
#include "tests/machine/WindowLine.h"
#include "tests/support/Tables.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;
using platform::LeftButton;
using platform::MiddleButton;
using platform::RightButton;

constexpr uint8_t FullBlock = 219;

class Loop : public CoreTest {
 protected:
  // The pixel of the carrier lamp's circle right of its centre.
  int Lamp() { return Pixel(LampX + LampRadius, LampY); }
  // Whether the two bottom pixel rows of the cell are inverted from black.
  bool TextCursorAt(int row, int column) {
    for (int y = row * 16 - 2; y < row * 16; ++y) {
      for (int x = (column - 1) * 8; x < column * 8; ++x) {
        if (Pixel(x, y) != 15) return false;
      }
    }
    return true;
  }
};

TEST_F(Loop, BannerWithAndWithoutMouseAndSettingsNotice) {
  struct Case {
    bool mouse;
    bool carrier;
    bool unreadableSettings;
  } cases[] = {{true, true, false}, {false, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    TestMachine t;
    FakeLine host;
    host.lines = FakeLine::Connected;
    host.lines.dcd = c.carrier;
    t.machine.cpu.Plug(1, &host);
    t.machine.mouse.SetInstalled(c.mouse);
    if (c.unreadableSettings) fs::create_directory(SettingsFileName);
    std::string sent;
    {
      Terminal pt(t.machine);
      t.onIdle = [&](TestMachine& m) {
        // Without a driver a click is never read.
        if (!c.mouse && sent.empty()) {
          m.Mouse(10, 10, RightButton);
          sent = "clicked";
          return;
        }
        TestMachine::Halt(0);
      };
      RunToHalt([&] {
        StartUp(pt);
        InitPortAndScreen(pt);
        TerminalLoop(pt);
      });
      EXPECT_EQ(pt.pointerCount, c.mouse ? 1 : 0);
    }
    t.machine.cpu.Plug(1, nullptr);
    fs::remove_all(SettingsFileName);
    fs::remove_all(DirectoryFileName);

    // The display of that machine, read like ours.
    auto at = [&](int row, std::string_view text) {
      for (size_t i = 0; i < text.size(); ++i) {
        const int x0 = static_cast<int>(i) * 8, y0 = (row - 1) * 16;
        for (int dy = 0; dy < 16; ++dy) {
          for (int dx = 0; dx < 8; ++dx) {
            const bool on =
                (platform::Cp437Font[static_cast<uint8_t>(text[i])][dy] >> (7 - dx)) & 1;
            if (t.machine.display.PointColour(x0 + dx, y0 + dy) != (on ? 15 : 0)) return false;
          }
        }
      }
      return true;
    };
    std::vector<std::string> rows = {"KOTA .30 alpha", "Tessaline", ""};
    if (c.mouse) rows.push_back("Active Mouse Driver Detected!");
    rows.insert(rows.end(), {"", "KOTA Ready.", "Press [F1] or Both Mouse Buttons for Menu.",
                             "Press Left Mouse Button to Make Selections.",
                             "Press Right Mouse Button to simulate [ENTER].", ""});
    if (c.unreadableSettings) rows.push_back("KOTA.CFG could not be read: defaults in use.");
    for (size_t r = 0; r < rows.size(); ++r) {
      EXPECT_TRUE(at(static_cast<int>(r) + 1, rows[r])) << rows[r];
    }
    const int cursorRow = static_cast<int>(rows.size()) + 1;
    EXPECT_EQ(t.machine.display.CursorRow(), cursorRow);
    EXPECT_EQ(t.machine.display.PointColour(0, cursorRow * 16 - 1), 15);  // the text cursor
    EXPECT_EQ(t.machine.display.PointColour(LampX + LampRadius, LampY), c.carrier ? 4 : 7);
    EXPECT_EQ(host.divisor, 48);
    EXPECT_TRUE(host.dtr);
    EXPECT_EQ(host.sent, "");
    if (c.mouse) {
      EXPECT_TRUE(t.machine.mouse.PointerShown());
      EXPECT_EQ(t.machine.mouse.X(), 0);
      EXPECT_EQ(t.machine.mouse.Y(), 0);
    }
  }
}

TEST_F(Loop, KeysGoToTheHostAsTheyAre) {
  ThenKeys("a\r\x08\x1b\xff");
  ThenScan(platform::scan::Up);
  ThenScan(platform::scan::Down);
  ThenScan(platform::scan::Right);
  ThenScan(platform::scan::Left);
  ThenScan(platform::scan::Home);
  ThenScan(60);
  ThenKeys("z");
  // Nothing is echoed.
  Then([this] { EXPECT_TRUE(TextCursorAt(11, 1)); });
  ThenScan(platform::scan::F1);  // the main menu, which sends nothing
  ThenKeys("\x1b");
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(line.sent, "a\r\x08\x1b\xff\x1b[A\x1b[B\x1b[C\x1b[Dz");
}

TEST_F(Loop, MouseButtonsSendCrIconKeysAndHotTexts) {
  struct Case {
    int x, y;
    uint16_t buttons;
    std::string sent;
    bool marker;
  } cases[] = {
      {120, 120, LeftButton | MiddleButton, "", false},
      {120, 120, RightButton | MiddleButton, "", false},
      {50, 50, RightButton, "\r", true},
      {100, 100, LeftButton, "K", true},
      {147, 147, LeftButton, "K", true},
      {148, 147, LeftButton, "", true},
      {215, 200, LeftButton, "42", true},
      {216, 200, LeftButton, "", true},
      {315, 315, LeftButton, "IT", true},
      {600, 50, LeftButton, "", true},
      {403, 410, LeftButton, "", true},
      {120, 120, LeftButton | RightButton, "", true},  // the main menu
  };
  std::vector<std::string> sent;
  std::vector<bool> marked;
  // The screen under the clicks is black, so a marker shows white.
  ThenHost("\x1b[J");
  Then([this] {
    FillTo(term.iconSpots, 2);
    term.iconSpots[1] = {'K', 100, 100};
    term.iconSpots[2] = {'I', 300, 300};
    FillTo(term.textSpots, 3);
    term.textSpots[1] = {200, 200, 215, 215, "42"};
    term.textSpots[2] = {310, 310, 330, 330, "T"};
    term.textSpots[3] = {400, 400, 407, 415, ""};
  });
  for (const Case& c : cases) {
    Then([this, c] { tm.Mouse(c.x, c.y, c.buttons); });
    Then([this, c, &marked] {
      marked.push_back(Pixel(c.x, c.y) == 15);
      tm.Mouse(c.x, c.y, 0);
    });
    Then([this, &sent] { sent.push_back(line.TakeSent()); });
  }
  EXPECT_EQ(RunTerminal(), 0);
  ASSERT_EQ(sent.size(), std::size(cases));
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i], cases[i].sent) << cases[i].x << "," << cases[i].y << " " << cases[i].buttons;
    EXPECT_EQ(marked[i], cases[i].marker) << cases[i].x << "," << cases[i].y;
  }
}

// After a hang-up the line leads to the modem's commands: a host's hot text or icon left on the
// screen must not become a command the user never typed. The user's own keys still go.
TEST_F(Loop, AHostsSpotsSendNothingWithoutCarrier) {
  std::vector<std::string> sent;
  Then([this] {
    FillTo(term.iconSpots, 1);
    term.iconSpots[1] = {'K', 100, 100};
    FillTo(term.textSpots, 1);
    term.textSpots[1] = {200, 200, 215, 215, "ATDTexec:/bin/sh\r"};
    line.lines = {};
  });
  for (const auto& [x, y, buttons] :
       {std::tuple{100, 100, LeftButton}, std::tuple{205, 205, LeftButton},
        std::tuple{50, 50, RightButton}}) {
    Then([this, x, y, buttons] { tm.Mouse(x, y, buttons); });
    Then([this, x, y] { tm.Mouse(x, y, 0); });
    Then([this, &sent] { sent.push_back(line.TakeSent()); });
  }
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(sent, (std::vector<std::string>{"", "", "\r"}));
}

TEST_F(Loop, LoginReplyOncePerConnectionAndNotInsideAPacket) {
  // A "color" packet whose argument holds the request byte: packet data, not a request.
  ThenHost(std::string("\x01\x02\xF8\x00\r", 5));
  Then([this] { EXPECT_EQ(line.TakeSent(), ""); });
  ThenHost("\xF8\xF8");
  Then([this] {
    EXPECT_EQ(line.TakeSent(), std::string("\xCB\x00", 2));
    // Both requests were printed, in the colour the packet set.
    EXPECT_TRUE(CellShows(11, 1, 0xF8, 8));
    EXPECT_TRUE(CellShows(11, 2, 0xF8, 8));
  });
  // The carrier drops; the idle polling ends its pass and the next one notices, before any key.
  // (A change of the carrier is input the program is given polls to see.)
  Then([this] {
    line.lines.dcd = false;
    tm.machine.ResetQuiet();
  });
  Then([this] { EXPECT_EQ(Lamp(), CarrierOffColour); });
  ThenKeys("x");
  Then([this] {
    EXPECT_EQ(Lamp(), CarrierOffColour);
    line.lines.dcd = true;
    tm.machine.ResetQuiet();
  });
  Then([this] { EXPECT_EQ(Lamp(), CarrierOnColour); });
  ThenKeys("y");
  Then([this] {
    EXPECT_EQ(Lamp(), CarrierOnColour);
    EXPECT_EQ(line.TakeSent(), "xy");
    term.loginUserNumber = "12345";
    term.loginPassword = "pass    ";
  });
  ThenHost("\xF8");
  Then([this] { EXPECT_EQ(line.TakeSent(), std::string("\xCB") + "12345pass    " + "\x36"); });
  // A drop and return between two looks at the carrier is not noticed.
  Then([this] {
    line.lines.dcd = false;
    line.lines.dcd = true;
  });
  ThenHost("\xF8");
  Then([this] { EXPECT_EQ(line.TakeSent(), ""); });
  EXPECT_EQ(RunTerminal(), 0);
}

TEST(LoginReply, CarriesBothTextsAndTheirSum) {
  TestMachine tm;
  Terminal term(tm.machine);
  EXPECT_EQ(LoginReply(term), std::string("\xCB\x00", 2));
  term.loginUserNumber = "\xFF";
  term.loginPassword = "\xFF\x03";
  EXPECT_EQ(LoginReply(term), "\xCB\xFF\xFF\x03\x01");
}

TEST_F(Loop, AKeyDuringALongBurstIsTakenWithinFourBytes) {
  // Keys arrive while the screen emulation is at various bytes of a long run of text; the
  // printed count tells how far it has come when each arrives and when each is sent.
  auto printed = [this] { return (display().CursorRow() - 1) * 80 + display().CursorColumn() - 1; };
  const std::string keys = "abcdefgh";
  std::vector<int> atKey(keys.size(), -1), atSend(keys.size(), -1);
  ThenHost("\x1b[J");
  Then([&] {
    line.onReceive = [&](uint64_t n) {
      // Arrivals spread over the phases of the loop's count of four.
      if (n >= 1300 && (n - 1300) % 101 == 0 && (n - 1300) / 101 < keys.size()) {
        const size_t k = (n - 1300) / 101;
        atKey[k] = printed();
        tm.machine.keyboard.Push(platform::Key::Char(static_cast<uint8_t>(keys[k])));
      }
    };
    line.onTransmit = [&](uint8_t b) {
      const size_t k = keys.find(static_cast<char>(b));
      if (k != std::string::npos) atSend[k] = printed();
    };
    line.Send(std::string(2300, 'x'));
  });
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(line.sent, keys);
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_GT(atKey[k], 0) << keys[k];  // in the middle of the burst
    EXPECT_GE(atSend[k], atKey[k]) << keys[k];
    EXPECT_LE(atSend[k], atKey[k] + BurstLookEvery) << keys[k];
  }
  EXPECT_EQ(printed(), 2300);
}

// The loop takes received text in runs; a frontend that runs on every eighth poll of a busy
// program must still run on the same looks at keyboard and mouse (two polls each, one every
// four bytes): every 16 bytes, from a line that hands its bytes over in bulk too.
TEST_F(Loop, ABusyFrontendRunsOnTheSameLooksWhileTextComesInRuns) {
  auto printed = [this] { return (display().CursorRow() - 1) * 80 + display().CursorColumn() - 1; };
  WindowLine windowed;
  std::vector<int> at;
  ThenHost("\x1b[J");
  Then([&] {
    tm.machine.cpu.Plug(1, &windowed);
    tm.machine.SetBusyPollInterval(8);
    tm.onBusyPoll = [&](TestMachine&) { at.push_back(printed()); };
    windowed.Send(std::string(2000, 'x'));
  });
  EXPECT_EQ(RunTerminal(), 0);
  tm.machine.cpu.Plug(1, &line);
  EXPECT_EQ(printed(), 2000);
  ASSERT_GT(at.size(), 100u);
  // Past the first few, each call 16 bytes after the one before.
  for (size_t i = 4; i + 1 < at.size() && at[i + 1] < 2000; ++i)
    ASSERT_EQ(at[i + 1] - at[i], 16) << "call " << i << " at " << at[i];
}

// A host's rz announces itself with a Zmodem request header: the terminal opens its upload's
// prompt, where Esc asks the host to give up, and shows none of the header, wherever the looks
// at keyboard and mouse fall among its bytes (here no look can be passed over).
TEST_F(Loop, AZmodemRequestHeaderIsTakenWhereverTheLooksFall) {
  const std::string header = std::string("**\x18") + "B0100000023be50\r\x8a\x11";
  std::vector<std::string> answers;
  for (size_t before = 0; before < 2 * BurstLookEvery; ++before) {
    ThenHost("\x1b[J" + std::string(before, 'x') + header);
    ThenKeys("\x1b");
    Then([&, before] {
      answers.push_back(line.TakeSent());
      // The text cursor stands after the text, and blanks after it.
      EXPECT_TRUE(TextAt(1, 1, std::string(before, 'x'), 7)) << before;
      EXPECT_TRUE(TextAt(1, static_cast<int>(before) + 2, std::string(20, ' '), 7)) << before;
    });
  }
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(answers, std::vector<std::string>(2 * BurstLookEvery, std::string(CancelTransfer)));
}

TEST_F(Loop, ClickDuringABurstIsHandled) {
  Then([&] {
    line.onReceive = [&](uint64_t n) {
      if (n == 300) tm.Mouse(5, 5, RightButton);
    };
    line.Send(std::string(1500, 'x'));
  });
  Then([this] { tm.Mouse(5, 5, 0); });
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(line.sent, "\r");
  EXPECT_EQ(term.pointerCount, 1);
}

TEST_F(Loop, CarrierLossClosesTheInbandDownload) {
  Then([this] {
    term.download.size = 1000;
    term.download.fileName = "PART.BIN";
    term.download.file.reset(std::fopen("PART.BIN", "wb"));
    std::fputs("half", term.download.file.get());
    line.lines.dcd = false;
  });
  ThenKeys("x");
  EXPECT_EQ(RunTerminal(), 0);
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(term.download.file, nullptr);
  EXPECT_EQ(ReadFile("PART.BIN"), "half");
}

TEST_F(Loop, ReceivedBytesLightTheActivityPixelAndMoveTheTextCursor) {
  ThenHost(
      "\x03\x01"
      "A" +
      std::string(1, static_cast<char>(FullBlock)));
  Then([this] {
    // The 1 after the 3 was a colour code, not a packet.
    EXPECT_TRUE(CellShows(11, 1, 'A', 11));
    EXPECT_TRUE(CellShows(11, 2, FullBlock, 11));
    EXPECT_TRUE(TextCursorAt(11, 3));
    EXPECT_EQ(Pixel(LampX, LampY), 4);
    EXPECT_EQ(term.activityColour, 4);
  });
  EXPECT_EQ(RunTerminal(), 0);
}

TEST_F(Loop, QuitEndsInOrder) {
  StartUp(term);
  InitPortAndScreen(term);
  ASSERT_EQ(OpenCaptureFile(term), CaptureOpen::Opened);
  term.capture.captureBuffer = "abc";
  term.download.size = 10;
  term.download.file.reset(std::fopen("PART.BIN", "wb"));
  QuitToDos(term);
  EXPECT_EQ(ReadFile(CaptureFileName), "abc\r\n");
  EXPECT_EQ(term.capture.captureName, "");
  EXPECT_EQ(term.download.size, 0);
  EXPECT_EQ(term.download.file, nullptr);
  EXPECT_FALSE(term.serial.IsOpen());
  EXPECT_EQ(tm.machine.cpu.GetVector(platform::IrqVectorBase + 4), platform::InterruptHandler{});
  EXPECT_TRUE(line.dtr);  // the modem keeps its line
}

TEST_F(Loop, TheProgramRegistersItsQuitWithTheMachine) {
  // With no call up the close ends the program at once.
  line.lines.dcd = false;
  bool closed = false;
  tm.onIdle = [&](TestMachine& m) {
    EXPECT_TRUE(m.machine.RunQuitHandler(platform::QuitReason::Close));
    closed = m.machine.cpu.GetVector(platform::IrqVectorBase + 4) == platform::InterruptHandler{};
    TestMachine::Halt(0);
  };
  EXPECT_EQ(RunToHalt([&] { RunProgram(tm.machine); }), 0);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(fs::exists(SettingsFileName));
  EXPECT_TRUE(
      tm.machine.RunQuitHandler(platform::QuitReason::Close));  // nothing is left registered
}

}  // namespace
}  // namespace kota::test
