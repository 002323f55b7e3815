#include "menus/Dialer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "menus/MainMenu.h"
#include "tests/menus/DialerFixture.h"

namespace kota::test {
namespace {

using platform::LeftButton;
using platform::RightButton;

constexpr std::string_view Name = "Alpha Board";
// As long as the name field holds: too long for the question's line.
constexpr std::string_view LongName = "The Very Long Name Of A Board";

bool Beeped(const TestMachine& tm) {
  return std::any_of(tm.sounds.begin(), tm.sounds.end(), [](const platform::Sound& s) {
    return s.kind == platform::Sound::Kind::Beep;
  });
}

class Dial : public DialerTest {
 protected:
  Dial() {
    WriteDirectory({Entry(std::string(Name), "555-1234", "2400", "12345", "SECRET"),
                    Entry(std::string(LongName), "555-9876")});
    // The modem has no call before the dial.
    line.lines.dcd = false;
  }
  // From the terminal: the directory, Enter on entry 1, the settle time over.
  void ThenDialFirst() {
    ThenDirectory();
    ThenDial(1);
    ThenAdvance(2.5);
  }
  // The modem reports the call: carrier up, then the result line.
  void ThenConnect(std::string text = "\r\nCONNECT 2400\r\n") {
    Then([this, text] {
      line.lines.dcd = true;
      line.Send(text);
    });
  }
  std::string Panel(int row) { return PanelText(row, Name); }
  // Nothing on the screen but the carrier lamp and the text cursor.
  bool BlankButTheCursor() {
    for (int r = 1; r <= platform::TextRows; ++r) {
      for (int c = 1; c <= platform::TextColumns; ++c) {
        const bool cursor = r == display().CursorRow() && c == display().CursorColumn();
        if (!cursor && !(r == 1 && c == 80) && !CellShows(r, c, ' ', 0)) return false;
      }
    }
    return true;
  }
  bool BlankScreenBelow(int row) {
    for (int r = row; r <= platform::TextRows; ++r) {
      if (!BlankFrom(r, 1)) return false;
    }
    return true;
  }
};

TEST_F(Dial, BusyRedialsASecondLaterAndConnectEndsInTheTerminalLoop) {
  // Capture on: the modem's lines must not reach it.
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenDirectory();
  ThenDial(1);
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
    EXPECT_TRUE(Panel(14).starts_with(Name));
    EXPECT_TRUE(Panel(15).starts_with("555-1234 "));
    EXPECT_TRUE(Panel(16).starts_with("Attempt 1    "));
    EXPECT_FALSE(tm.machine.mouse.PointerShown());
    // The echo and whatever comes within the settle time is thrown away.
    line.Send("ATDT555-1234\r");
    Advance(2.5);
  });
  ThenHost("\r\nBUSY\r\n");
  Then([this] {
    EXPECT_TRUE(Panel(17).starts_with("BUSY "));
    EXPECT_TRUE(Panel(16).starts_with("Attempt 1 "));
    EXPECT_EQ(line.TakeSent(), "");
    Advance(1.5);
  });
  Then([this] {
    EXPECT_TRUE(Panel(16).starts_with("Attempt 2    "));
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
    Advance(2.5);
  });
  // A lone CR is no line: nothing is dialled again.
  ThenHost("\r\n");
  ThenAdvance(1.5);
  Then([this] {
    EXPECT_TRUE(Panel(16).starts_with("Attempt 2 "));
    EXPECT_EQ(line.TakeSent(), "");
    EXPECT_FALSE(Beeped(tm));
    line.Send("CONNECT 2400\r\nWelcome");
  });
  Then([this] {
    // The screen cleared, the line at the top left, the host's text after it in its colour.
    EXPECT_TRUE(ScreenRow(1).starts_with("CONNECT 2400 "));
    EXPECT_TRUE(TextAt(2, 1, "Welcome", term.emulator.textColour));
    EXPECT_TRUE(BlankScreenBelow(3));
    EXPECT_TRUE(Beeped(tm));
    EXPECT_TRUE(tm.machine.mouse.PointerShown());
    tm.TypeKeys("k");
  });
  Then([this] { EXPECT_EQ(line.TakeSent(), "k"); });
  ThenMenu();
  ThenPick(2);
  EXPECT_EQ(RunTerminal(), Running);
  const std::string captured = ReadFile(CaptureFileName);
  EXPECT_EQ(captured.find("BUSY"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("CONNECT"), std::string::npos) << captured;
  EXPECT_EQ(captured.find("ATDT"), std::string::npos) << captured;
  EXPECT_NE(captured.find("Welcome"), std::string::npos) << captured;
}

TEST_F(Dial, AnyLineWhoseFirstSevenCharactersAreConnectConnects) {
  WriteFile(SettingsFileName, "com=1\r\nflo=0\r\nbau=2400\r\nsnd=0\r\n");
  struct Case {
    const char* line;
    bool connects;
  };
  const Case cases[] = {
      {"CONNECT", true},     {"CONNECT 9600/ARQ/V42", true}, {"CONNECTED", true},
      {"CONNEC", false},     {"connect 2400", false},        {" CONNECT", false},
      {"NO CARRIER", false},
  };
  for (const Case& c : cases) {
    const std::string text = c.line;
    ThenDialFirst();
    ThenHost("\r\n" + text + "\r\n");
    Then([this, text, c] {
      SCOPED_TRACE(text);
      if (c.connects) {
        EXPECT_TRUE(ScreenRow(1).starts_with(text + " "));
        EXPECT_TRUE(BlankScreenBelow(3));
      } else {
        EXPECT_TRUE(Panel(17).starts_with(text + " "));
        // Stopped: a key after the next dial command.
        tm.TypeKeys("x");
        Advance(1.5);
      }
    });
    if (!c.connects) ThenAdvance(2.5);
    Then([this] {
      line.TakeSent();
      EXPECT_TRUE(tm.machine.mouse.PointerShown());
    });
  }
  EXPECT_EQ(RunTerminal(), Running);
  // No sound with sound off.
  EXPECT_FALSE(Beeped(tm));
}

TEST_F(Dial, AKeyOrTheLeftOrRightButtonStopsWithoutSendingAndArmsNothing) {
  struct Case {
    const char* name;
    std::function<void()> stop;
    std::function<void()> release;
  };
  const Case cases[] = {
      {"key", [this] { tm.TypeKeys("x"); }, nullptr},
      {"left button", [this] { tm.Mouse(100, 100, LeftButton); },
       [this] { tm.Mouse(100, 100, 0); }},
      {"right button", [this] { tm.Mouse(100, 100, RightButton); },
       [this] { tm.Mouse(100, 100, 0); }},
  };
  for (const Case& c : cases) {
    ThenDialFirst();
    Then(c.stop);
    if (c.release) {
      // The dialer holds on until the button is up, so the terminal does not take it again.
      Then([this, c] {
        EXPECT_TRUE(Panel(16).starts_with("Attempt 1 ")) << c.name;
        c.release();
      });
    }
    Then([this, c] {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
      // The panel put back what was under it: the screen the dialer cleared.
      EXPECT_TRUE(BlankButTheCursor());
      EXPECT_TRUE(tm.machine.mouse.PointerShown());
      EXPECT_EQ(term.loginUserNumber, "");
      EXPECT_EQ(term.loginPassword, "");
      tm.TypeKeys("k");
    });
    Then([this] { EXPECT_EQ(line.TakeSent(), "k"); });
  }
  // A key pressed while the dialer waits is seen once the wait is over.
  ThenDirectory();
  ThenDial(1);
  ThenKeys("x");
  ThenAdvance(1.0);
  Then([this] {
    EXPECT_TRUE(Panel(16).starts_with("Attempt 1 "));
    Advance(1.5);
  });
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
    EXPECT_TRUE(BlankButTheCursor());
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Dial, TheLoginGoesToTheDialledConnectionAloneAndNeverShows) {
  line.lines.dcd = false;
  ThenMenu();
  ThenPick(2);
  ThenKeys("\x1b");
  ThenDialFirst();
  ThenConnect();
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
    line.Send("Login: \xF8");
  });
  Then([this] {
    EXPECT_EQ(line.TakeSent(), Reply("12345", "SECRET  "));
    line.Send("\xF8");
  });
  // Once per connection.
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "");
    line.lines.dcd = false;
  });
  // The carrier is lost: the next pass of the loop forgets the login.
  ThenKeys("a");
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "a");
    EXPECT_EQ(term.loginUserNumber, "");
    EXPECT_EQ(term.loginPassword, "");
  });
  // Another host, reached by hand.
  ThenKeys("ATDTother.example\r");
  ThenConnect("CONNECT\r\n\xF8");
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "ATDTother.example\r" + EmptyReply());
    EXPECT_FALSE(ScreenHolds("SECRET"));
  });
  ThenMenu();
  ThenPick(2);
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_EQ(ReadFile(CaptureFileName).find("SECRET"), std::string::npos);
}

TEST_F(Dial, AnEntryWithoutUserNumberAndPasswordLeavesBothLoginTextsEmpty) {
  WriteDirectory({Entry(std::string(Name), "555-1234")});
  line.lines.dcd = false;
  term.loginUserNumber = "old";
  ThenDialFirst();
  ThenConnect();
  Then([this] {
    EXPECT_EQ(term.loginUserNumber, "");
    EXPECT_EQ(term.loginPassword, "");
    line.TakeSent();
    line.Send("\xF8");
  });
  Then([this] { EXPECT_EQ(line.TakeSent(), EmptyReply()); });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Dial, AnEditDuringTheConnectionChangesNothingOfItsLogin) {
  line.lines.dcd = false;
  ThenDialFirst();
  ThenConnect();
  ThenDirectory();
  // Entry 1 gets a new user number and password; every other field stays.
  ThenKeys("e\r\r\r99999\rNEWPASS\r");
  Then([this] {
    EXPECT_EQ(term.directory[1].line,
              Entry(std::string(Name), "555-1234", "2400", "99999", "NEWPASS"));
    EXPECT_EQ(term.listItems.title, "Dialing Directory");
    tm.TypeKeys("q\x1b");
  });
  Then([this] {
    line.TakeSent();
    line.Send("\xF8");
  });
  Then([this] { EXPECT_EQ(line.TakeSent(), Reply("12345", "SECRET  ")); });
  EXPECT_EQ(RunTerminal(), Running);
  EXPECT_NE(ReadFile(DirectoryFileName).find("NEWPASS"), std::string::npos);
}

TEST_F(Dial, ALiveCallIsAskedAboutAndNoGoesBackToTheDirectory) {
  line.lines.dcd = true;
  struct Case {
    int entry;
    std::string question, detail;  // as the panel shows them, centred
  };
  const Case cases[] = {
      {1, "Hang up and dial " + std::string(Name) + "?", ""},
      {2, "Hang up and dial", std::string(LongName) + "?"},
  };
  const auto centred = [this](int row, const std::string& text) {
    return TextAt(row, (80 - static_cast<int>(text.size())) / 2, text, 15);
  };
  ThenDirectory();
  for (const Case& c : cases) {
    ThenDial(c.entry);
    Then([this, &c, centred] {
      EXPECT_TRUE(centred(14, c.question));
      if (!c.detail.empty()) {
        EXPECT_TRUE(centred(15, c.detail));
      }
      // Enter takes the default, No.
      tm.TypeKeys(c.entry == 1 ? "\r" : "n");
    });
    Then([this] {
      EXPECT_EQ(term.listItems.title, DirectoryTitle);
      EXPECT_EQ(term.listItems.current, 1);
    });
  }
  EXPECT_EQ(RunTerminal(), Running);
  // Nothing typed into the host, the call kept.
  EXPECT_EQ(line.sent, "");
  EXPECT_EQ(line.dtrDrops, 0);
}

TEST_F(Dial, YesHangsUpByDtrAndDials) {
  // The modem hangs up when DTR drops, as the built-in one does.
  line.onModemControl = [this](bool dtr) {
    if (!dtr) line.lines.dcd = false;
  };
  line.lines.dcd = true;
  line.Send("the last host's words");
  ThenDirectory();
  ThenDial(1);
  ThenKeys("y");
  Then([this] {
    EXPECT_TRUE(Panel(16).starts_with(HangingUpText));
    EXPECT_EQ(line.dtrDrops, 1);
    EXPECT_FALSE(line.dtr);
    Advance(1.5);
  });
  Then([this] {
    EXPECT_TRUE(line.dtr);
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
    Advance(2.5);
  });
  ThenConnect();
  Then([this] {
    EXPECT_TRUE(ScreenRow(1).starts_with("CONNECT 2400 "));
    line.Send("\xF8");
  });
  Then([this] { EXPECT_EQ(line.TakeSent(), Reply("12345", "SECRET  ")); });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST_F(Dial, ALineThatAlwaysReportsCarrierStillGetsTheDialledLogin) {
  // A serial line whose modem holds the carrier detect up all the time: the dial asks first,
  // the hang-up tries DTR and then the modem's escape and ATH, and dials. The dial that
  // answered CONNECT made this call, and its entry's login is what the host gets.
  line.lines.dcd = true;
  ThenDirectory();
  ThenDial(1);
  ThenKeys("y");
  // The hang-up's waits, and the dial's settle time.
  for (int i = 0; i < 20; ++i) ThenAdvance(1.0);
  Then([this] {
    EXPECT_EQ(line.TakeSent(), "+++ATH\rATDT555-1234\r");
    EXPECT_EQ(line.dtrDrops, 1);
    EXPECT_TRUE(line.dtr);
  });
  ThenHost("CONNECT\r");
  Then([this] {
    EXPECT_TRUE(ScreenRow(1).starts_with("CONNECT "));
    line.TakeSent();
    line.Send("\xF8");
  });
  Then([this] { EXPECT_EQ(line.TakeSent(), Reply("12345", "SECRET  ")); });
  EXPECT_EQ(RunTerminal(), Running);
}

// The window's close while the dial panel is up, the call not yet gone (a modem that keeps
// its carrier through the DTR drop): the question opens over the panel and puts it back.
TEST_F(Dial, TheWindowsCloseAsksOverTheDialPanelAndPutsItBack) {
  tm.machine.SetQuitHandler(
      [this](platform::QuitReason reason) { return QuitRequested(term, reason); });
  line.lines.dcd = true;
  std::vector<uint8_t> panel;
  ThenDirectory();
  ThenDial(1);
  ThenKeys("y");
  Then([&] {
    EXPECT_TRUE(Panel(16).starts_with(HangingUpText));
    panel = Snapshot();
    tm.machine.RequestClose();
    tm.machine.ResetQuiet();
  });
  Then([&] {
    EXPECT_TRUE(ScreenHolds(CloseQuestion));
    tm.TypeKeys("n");
  });
  Then([&] { EXPECT_EQ(Snapshot(), panel); });
  EXPECT_EQ(RunTerminal(), Running);
  tm.machine.SetQuitHandler(nullptr);
}

TEST_F(Dial, AModemLineEndsAtItsBound) {
  ThenDialFirst();
  ThenHost(std::string(ModemLineLimit - 1, 'x'));
  Then([this] {
    EXPECT_TRUE(Panel(17).starts_with("     ")) << Panel(17);
    line.TakeSent();
    line.Send("x");
  });
  Then([this] {
    EXPECT_TRUE(Panel(17).starts_with("xxxxx"));
    // Taken as a line that is no connection: dialled again.
    Advance(1.5);
  });
  Then([this] {
    EXPECT_TRUE(Panel(16).starts_with("Attempt 2 "));
    EXPECT_EQ(line.TakeSent(), "ATDT555-1234\r");
  });
  EXPECT_EQ(RunTerminal(), Running);
}

TEST(SecondsElapsed, CountsAcrossMidnight) {
  struct Case {
    int32_t now, start, elapsed;
  };
  const Case cases[] = {
      {100, 98, 2}, {5, 5, 0}, {1, 86399, 2}, {0, 86399, 1}, {0, 86400, 0}, {86399, 0, 86399},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::SecondsElapsed(c.start, c.now), c.elapsed) << c.now;
}

class Waits : public DialerTest {
 protected:
  Waits() { Ready(); }
  // Runs the code with the steps; true when it returned.
  bool Run(const std::function<void()>& code) {
    tm.onIdle = [this](TestMachine&) {
      if (steps.empty()) TestMachine::Halt(0);
      auto step = std::move(steps.front());
      steps.pop_front();
      step();
    };
    return !RunToHalt(code).has_value();
  }
  double Now() { return tm.machine.clock.NowQuiet(); }
};

TEST_F(Waits, WaitSecondsWaitsWholeSecondsOnTheClockAcrossMidnight) {
  tm.Advance(platform::SecondsPerDay - platform::VirtualTimeSource::Noon - 1.2);  // 23:59:58.8
  bool done = false;
  // Only the clock is looked at meanwhile: a key stays where it is.
  ThenKeys("x");
  ThenAdvance(1.5);
  Then([&] {
    EXPECT_FALSE(done);
    tm.Advance(0.3);
  });
  EXPECT_TRUE(Run([&] {
    WaitSeconds(term, 2);
    done = true;
  }));
  EXPECT_GT(Now(), 0.5);
  EXPECT_LT(Now(), 1.0);
  EXPECT_FALSE(tm.machine.keyboard.Empty());
}

TEST_F(Waits, DrainReceiveReturnsAtOnceOrAfterFiveSecondsOfAStreamAcrossMidnight) {
  EXPECT_TRUE(Run([&] { DrainReceive(term); }));
  // A line that never falls silent, a byte every 10 ms, from 23:59:57.5 on. The bytes reach
  // the receive buffer in bursts, so the clock moves on a burst at a time.
  tm.Advance(platform::SecondsPerDay - platform::VirtualTimeSource::Noon - 2.5);
  constexpr uint64_t Plenty = 5000;
  line.onReceive = [this](uint64_t count) {
    tm.Advance(0.01);
    if (count < Plenty) line.Send("z");
  };
  line.Send("z");
  const double start = Now();
  EXPECT_TRUE(Run([&] { DrainReceive(term); }));
  const double took = platform::SecondsElapsed(start, Now());
  EXPECT_GT(took, 4.4);
  EXPECT_LT(took, 10.0);
  EXPECT_LT(line.receivedCount, Plenty);
}

}  // namespace
}  // namespace kota::test
