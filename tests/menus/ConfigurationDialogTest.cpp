/*
 * Checks the configuration menu: the wording of its four lines, the settings file after each
 * change, and what leaving the menu does to the port, the screen and a call in progress. The first
 * test calls the line functions directly. The others line up keys and checks with the Then
 * helpers, and RunTerminal plays them in that order against the whole terminal. Code written
 * between those calls therefore runs before the terminal starts, and only what follows RunTerminal
 * sees the end state.
 */
#include "menus/ConfigurationDialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/lines/LineFactory.h"
#include "terminal/StartUp.h"
#include "tests/menus/MenuFixture.h"
#include "tests/peer/TelnetHost.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

TEST(ConfigurationLines, ReadExactlyAsTheSettingsAre) {
  struct Case {
    Settings settings;
    const char* port;
    const char* flow;
    const char* baud;
    const char* sound;
  };
  // The settings are given as port, flow control, baud rate and sound. The rate is right-aligned
  // in six places after the space, so 300 has four spaces before it and 115200 has one.
  const Case cases[] = {
      {{1, 0, 2400, 1},
       "COM Port = 1",
       "Flow Control = No",
       "Initial Baud Rate =   2400",
       "Sound = Internal Speaker"},
      {{4, 1, 38400, 0},
       "COM Port = 4",
       "Flow Control = Yes",
       "Initial Baud Rate =  38400",
       "Sound = No Sound"},
      // Hand-edited values: any flow control but 0 is on; a sound of 2 counts as on but is
      // not the speaker's value.
      {{0, 7, 300, 2},
       "COM Port = 0",
       "Flow Control = Yes",
       "Initial Baud Rate =    300",
       "Sound = No Sound"},
      {{2, 0, 115200, 1},
       "COM Port = 2",
       "Flow Control = No",
       "Initial Baud Rate = 115200",
       "Sound = Internal Speaker"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PortLine(c.settings), c.port);
    EXPECT_EQ(FlowControlLine(c.settings), c.flow);
    EXPECT_EQ(BaudRateLine(c.settings), c.baud);
    EXPECT_EQ(SoundLine(c.settings), c.sound);
  }
}

class Configuration : public MenuTest {
 protected:
  void ThenConfiguration() {
    ThenMenu();
    ThenPick(3);
  }
  // The text is taken and captured by value, because the step runs long after the caller's
  // temporary string is gone.
  void ThenExpectConfig(std::string text) {
    Then([text] { EXPECT_EQ(ReadFile(SettingsFileName), text); });
  }
};

TEST_F(Configuration, ShowsTheFourLinesUnderItsTitle) {
  ThenConfiguration();
  Then([this] {
    EXPECT_EQ(term.listItems.title, "Configuration");
    EXPECT_EQ(term.listItems.width, 30);
    EXPECT_TRUE(EntryIn(1, "COM Port = 1", Yellow));
    EXPECT_TRUE(EntryIn(2, "Flow Control = No", Grey));
    EXPECT_TRUE(EntryIn(3, "Initial Baud Rate =   2400", Grey));
    EXPECT_TRUE(EntryIn(4, "Sound = Internal Speaker", Grey));
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Configuration, EachChangeIsWrittenAtOnceAndTheHighlightStaysOnIt) {
  ThenConfiguration();
  // Four port changes: four writes, back to the first port.
  for (const char* port : {"2", "3", "4", "1"}) {
    // Enter alone is pressed, with no arrow key, so each round also relies on the highlight having
    // stayed on the first line. The file is checked before the next key, which shows a write for
    // each change and not one at the end.
    ThenKeys("\r");
    ThenExpectConfig(std::string("com=") + port + "\r\nflo=0\r\nbau=2400\r\nsnd=1\r\n");
  }
  Then([this] { EXPECT_EQ(Highlighted(), 1); });
  ThenPick(2);
  ThenExpectConfig("com=1\r\nflo=1\r\nbau=2400\r\nsnd=1\r\n");
  Then([this] {
    EXPECT_TRUE(EntryIn(2, "Flow Control = Yes", Yellow));
    EXPECT_EQ(Highlighted(), 2);
  });
  ThenPick(4);
  ThenExpectConfig("com=1\r\nflo=1\r\nbau=2400\r\nsnd=0\r\n");
  ThenPick(4);
  ThenExpectConfig("com=1\r\nflo=1\r\nbau=2400\r\nsnd=1\r\n");
  // The Baud list, then the configuration again on its third line.
  ThenPick(3);
  Then([this] { EXPECT_EQ(term.listItems.title, "Baud"); });
  // With 2400 set, one Down in the list leads to 9600.
  ThenScan(platform::scan::Down);
  ThenKeys("\r");
  ThenExpectConfig("com=1\r\nflo=1\r\nbau=9600\r\nsnd=1\r\n");
  Then([this] {
    EXPECT_TRUE(EntryIn(3, "Initial Baud Rate =   9600", Yellow));
    EXPECT_EQ(Highlighted(), 3);
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Configuration, HandEditedValuesComeBackIntoTheirCycle) {
  // Written before the terminal runs, since it reads the file as it starts. Port 7 lies outside
  // the cycle of 1 to 4, and sound 2 is neither of the two values the menu itself sets.
  WriteFile(SettingsFileName, "com=7\r\nflo=0\r\nbau=2400\r\nsnd=2\r\n");
  ThenConfiguration();
  Then([this] {
    EXPECT_TRUE(EntryIn(1, "COM Port = 7", Yellow));
    EXPECT_TRUE(EntryIn(4, "Sound = No Sound", Grey));
    // Sound 2 still counts as on wherever sound is asked for.
    EXPECT_NE(term.settings.sound, 0);
  });
  ThenPick(1);
  ThenPick(4);
  // Port 7 goes to 1, not 8. Sound 2 goes to 0, as a sound that is on is switched off; its line
  // reads "No Sound" before and after, so the file is what shows the change.
  ThenExpectConfig("com=1\r\nflo=0\r\nbau=2400\r\nsnd=0\r\n");
  Then([this] {
    EXPECT_TRUE(EntryIn(1, "COM Port = 1", Grey));
    EXPECT_TRUE(EntryIn(4, "Sound = No Sound", Yellow));
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Configuration, LeavingReopensThePortAndShowsTheBannerWhileTheCallStaysUp) {
  ThenKeys("x");
  // Set to a value other than 0, so that the check after leaving can tell that it was cleared.
  Then([this] { term.loginReplySent = 1; });
  ThenConfiguration();
  ThenKeys("\x1b");
  Then([this] {
    EXPECT_TRUE(TextAt(1, 1, "KOTA .30 alpha", 15));
    EXPECT_TRUE(TextAt(2, 1, "Tessaline", 15));
    EXPECT_TRUE(TextAt(6, 1, "KOTA Ready.", 15));
    EXPECT_EQ(term.loginReplySent, 0);
    EXPECT_TRUE(term.serial.IsOpen());
    // COM1 uses IRQ 4. A handler at its vector shows that the port was opened again with its
    // interrupt in place, not merely marked as open.
    EXPECT_NE(tm.machine.cpu.GetVector(platform::IrqVectorBase + 4), platform::InterruptHandler{});
    EXPECT_TRUE(line.dtr);
    // A modem may hang up when DTR falls, so the reopening must not drop it even for a moment.
    EXPECT_EQ(line.dtrDrops, 0);
    tm.TypeKeys("y");
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(line.sent, "xy");
}

TEST_F(Configuration, ANewRateAndPortTakeEffectOnTheLineBehindThePort) {
  FakeLine second;
  second.lines = FakeLine::Connected;
  tm.machine.cpu.Plug(2, &second);
  ThenConfiguration();
  ThenPick(3);
  ThenScan(platform::scan::Down);
  ThenScan(platform::scan::Down);
  ThenKeys("\r");
  ThenKeys("\x1b");
  Then([this] {
    // The UART is told a divisor, not a rate: 115200 / 19200 is 6.
    EXPECT_EQ(line.divisor, 115200 / 19200);
    tm.TypeKeys("a");
  });
  ThenConfiguration();
  ThenPick(1);
  ThenKeys("\x1b");
  Then([&] {
    EXPECT_EQ(second.divisor, 115200 / 19200);
    EXPECT_TRUE(second.dtr);
    tm.TypeKeys("b");
  });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(line.sent, "a");
  EXPECT_EQ(second.sent, "b");
  // COM 1's line was left as it was: its modem would keep its call.
  EXPECT_EQ(line.dtrDrops, 0);
  // The port is now open on COM2, whose line is local to this test. It is closed first, while the
  // line is still there, and then the line is unplugged before it is destroyed.
  term.serial.ClosePort();
  tm.machine.cpu.Plug(2, nullptr);
}

TEST_F(Configuration, AKotaCfgThatCannotBeWrittenKeepsTheChangeForTheRunAndSaysSo) {
  // A directory under the name: nothing can be read from or written to it.
  fs::create_directory(SettingsFileName);
  ThenConfiguration();
  ThenPick(1);
  Then([this] {
    EXPECT_TRUE(EntryIn(1, "COM Port = 2", Yellow));
    EXPECT_TRUE(NoticeShows(SettingsWriteNotice));
    EXPECT_TRUE(fs::is_directory(SettingsFileName));
  });
  ThenKeys("\x1b");
  Then([this] {
    // The failed write does not undo the change: port 2 is still the setting after the menu is
    // left, and the notice now stands on the terminal's own screen as well.
    EXPECT_EQ(term.settings.port, 2);
    EXPECT_TRUE(SomeRowBegins(SettingsWriteNotice, 15));
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Configuration, LeavingKeepsACallOfTheBuiltInModem) {
  constexpr double Patience = 10;  // real seconds a step of the call may take
  testpeer::TelnetHost host;
  ASSERT_TRUE(host.Listening());
  // The modem runs on the machine's virtual clock, while the host it calls answers in real time.
  // That is why the steps below both wait for the host and advance the clock.
  const std::unique_ptr<platform::Line> modem = platform::MakeModem(tm.machine.clock);
  tm.machine.cpu.Plug(1, modem.get());
  // The modem goes before the fixture closes the port: the fixture's line is put back first.
  struct PutBack {
    platform::Cpu& cpu;
    FakeLine& line;
    // Declared after the modem, so this runs before the modem is freed, also when a failed check
    // ends the test early.
    ~PutBack() { cpu.Plug(1, &line); }
  } putBack{tm.machine.cpu, line};

  ThenKeys("ATDT" + host.DialString() + "\r");
  Then([&] {
    ASSERT_TRUE(host.WaitForCaller(Patience));
    ASSERT_TRUE(host.WaitForQuiet(Patience));
    // The modem reports the call three seconds after the dial.
    tm.Advance(3.5);
    // Starts the quiet count again, so the program goes on polling after the jump in time and the
    // modem can report before the next step looks for CONNECT.
    tm.machine.ResetQuiet();
  });
  Then([&] {
    EXPECT_NE(term.serial.CarrierDetect(), 0);
    EXPECT_TRUE(SomeRowBegins("CONNECT", 15));
  });
  ThenConfiguration();
  ThenKeys("\x1b");
  Then([&] {
    EXPECT_TRUE(TextAt(1, 1, "KOTA .30 alpha", 15));
    EXPECT_NE(term.serial.CarrierDetect(), 0);
    tm.TypeKeys("still here");
  });
  Then([&] {
    // "still here" is 10 bytes long. Their arrival at the host shows that the call still carries
    // data, which the carrier signal alone would not prove.
    const std::vector<uint8_t> data = host.WaitForData(10, Patience);
    EXPECT_EQ(std::string(data.begin(), data.end()), "still here");
  });
  EXPECT_EQ(RunTerminal(), Running);
  term.serial.ClosePort();
}

}  // namespace
}  // namespace kota::test
