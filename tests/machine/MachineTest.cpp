#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/devices/TimeSources.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Machine.h"
#include "tests/support/SendingLine.h"
#include "tests/support/TestMachine.h"

namespace kota::platform {
namespace {

using test::RunToHalt;
using test::TestMachine;

// One input poll of the program.
void Poll(Machine& m, uint32_t times = 1) {
  for (uint32_t i = 0; i < times; ++i) m.keyboard.KeyWaiting();
}

// Activity, then the poll that notices it: the quiet count starts from 0.
void Act(Machine& m) {
  m.speaker.Rest(1);
  Poll(m);
  ASSERT_EQ(m.QuietPollCount(), 0u);
}

TEST(Machine, IsQuietAfterPollingWithoutActivityAndActivityStartsTheCountAgain) {
  TestMachine t;
  Machine& m = t.machine;
  Act(m);
  Poll(m, Machine::QuietPolls - 1);
  EXPECT_FALSE(m.Quiet());
  EXPECT_FALSE(m.Idle());
  Poll(m);
  EXPECT_TRUE(m.Quiet());
  EXPECT_TRUE(m.Idle());

  m.display.Touch();  // drawing counts as activity
  Poll(m);
  EXPECT_EQ(m.QuietPollCount(), 0u);
  EXPECT_FALSE(m.Idle());
  Poll(m, Machine::QuietPolls);
  EXPECT_TRUE(m.Idle());
  m.ResetQuiet();
  EXPECT_FALSE(m.Idle());
}

TEST(Machine, IsNotIdleWhileInputWaitsUnlessTheProgramIsStuck) {
  struct Waiting {
    const char* what;
    void (*give)(TestMachine&);
    void (*take)(Machine&);
  } cases[] = {
      {"key", [](TestMachine& t) { t.machine.keyboard.Push(Key::Char('k')); },
       [](Machine& m) { m.keyboard.ReadKey(); }},
      {"mouse", [](TestMachine& t) { t.machine.mouse.MoveTo(5, 5); },
       [](Machine& m) { m.mouse.Read(); }},
  };
  for (const Waiting& c : cases) {
    TestMachine t;
    Machine& m = t.machine;
    m.mouse.Reset();
    Act(m);
    c.give(t);
    Poll(m, Machine::QuietPolls);
    EXPECT_TRUE(m.Quiet()) << c.what;
    EXPECT_FALSE(m.Idle()) << c.what;
    Poll(m, Machine::StuckPolls - Machine::QuietPolls - 1);
    EXPECT_FALSE(m.Idle()) << c.what;
    Poll(m);
    EXPECT_TRUE(m.Idle()) << c.what << ": stuck";

    c.take(m);  // taking the input is activity
    Poll(m);
    EXPECT_FALSE(m.Quiet()) << c.what;
    Poll(m, Machine::QuietPolls);
    EXPECT_TRUE(m.Idle()) << c.what;
  }
}

TEST(Machine, InputPollsLetALineWithTimedWorkBringItsByteInBusyOrQuiet) {
  // A line whose byte becomes due without a thread to announce it (a modem's dial result)
  // is only found when the machine asks it on an input poll: a program that is drawing all
  // the time must still get it, and so must one that only polls.
  class TimedLine final : public test::SendingLine {
   public:
    bool Receive(uint8_t& byte) override {
      if (!due) return false;
      due = false;
      byte = 'R';
      return true;
    }
    bool ReceivePending() override { return due; }
    bool due = false;
  };
  // However seldom the frontend asks for the polls of a busy program.
  for (const uint32_t interval : {1u, 8u, 0u})
    for (const bool busy : {true, false}) {
      SCOPED_TRACE(std::string(busy ? "busy" : "quiet") + ", interval " + std::to_string(interval));
      TestMachine t;
      Machine& m = t.machine;
      m.SetBusyPollInterval(interval);
      TimedLine line;
      m.cpu.Plug(1, &line);
      m.bus.ClearAttention();
      line.due = true;
      int polls = 0;
      while (!m.cpu.UartAt(1).DataReady() && polls < 10 * static_cast<int>(Machine::StuckPolls)) {
        if (busy) m.display.Touch();
        Poll(m);
        m.display.PointColour(0, 0);  // a service call, at whose boundary the byte moves in
        ++polls;
      }
      EXPECT_TRUE(m.cpu.UartAt(1).DataReady()) << "after " << polls << " polls";
      EXPECT_LE(polls, static_cast<int>(Machine::BusyLinePolls));
      m.cpu.Plug(1, nullptr);
    }
}

TEST(Machine, BusyPollsReachTheFrontendAtTheIntervalItAsksForAndQuietOnesAlways) {
  struct CountingFrontend final : Frontend {
    void OnPoll(Machine& m) override { ++(m.Quiet() ? quiet : busy); }
    int quiet = 0;
    int busy = 0;
  };
  constexpr int Drawing = 128;
  // Drawing, then the polls of a program that has stopped: QuietPolls - 1 of them still busy.
  constexpr int BusyPolls = Drawing + static_cast<int>(Machine::QuietPolls) - 1;
  const struct {
    uint32_t asked;
    int busyCalls;
  } cases[] = {
      {1, BusyPolls},
      {8, BusyPolls / 8},
      {10, BusyPolls / 8},  // rounded down to a power of two
      {1000, BusyPolls / static_cast<int>(Machine::BusyLinePolls)},  // at most that many
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("asked for every " + std::to_string(c.asked));
    CountingFrontend frontend;
    VirtualTimeSource time;
    RecordingInterpreter interpreter;
    Machine m(frontend, time, interpreter);
    m.SetBusyPollInterval(c.asked);
    for (int i = 0; i < Drawing; ++i) {
      m.display.Touch();
      Poll(m);
    }
    Poll(m, Machine::QuietPolls + 4);
    EXPECT_EQ(frontend.busy, c.busyCalls);
    EXPECT_EQ(frontend.quiet, 5);
    EXPECT_TRUE(m.Quiet());
  }
}

TEST(Machine, StopWritesItsMessageAndHaltsWithTheStatus) {
  TestMachine t;
  ::testing::internal::CaptureStderr();
  const std::optional<int> status = RunToHalt([&] { t.machine.Stop("STOP", 3); });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "STOP\n");
  EXPECT_EQ(status, 3);
}

TEST(Machine, WakesItsFrontend) {
  struct CountingFrontend final : Frontend {
    void OnPoll(Machine&) override { ++polls; }
    void Wake() override { ++wakes; }
    int polls = 0;
    int wakes = 0;
  } frontend;
  VirtualTimeSource time;
  RecordingInterpreter interpreter;
  Machine m(frontend, time, interpreter);
  m.bus.Wake();
  m.clock.Now();
  EXPECT_EQ(frontend.wakes, 1);
  EXPECT_EQ(frontend.polls, 1);
}

// The frontend's close and the system's end are requests, answered at the next poll from
// within the program's wait: the handler may ask, polling meanwhile.
TEST(Machine, AnswersACloseAtTheNextPollAndAnEndEvenWhileTheCloseIsAsked) {
  struct Case {
    const char* name;
    bool endWhileAsking;  // an end is requested while the close's question is open
    std::optional<int> halt;
  };
  const Case cases[] = {
      {"the close is answered No", false, std::nullopt},
      {"an end comes while the close asks", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine t;
    Machine& m = t.machine;
    std::vector<QuitReason> asked;
    m.SetQuitHandler([&](QuitReason reason) {
      asked.push_back(reason);
      if (reason == QuitReason::Signal) return true;
      // The question's own polls: a second close is no second question.
      m.RequestClose();
      if (c.endWhileAsking) m.RequestEnd(7);
      Poll(m, 2 * Machine::BusyLinePolls);
      return false;
    });
    m.RequestClose();
    EXPECT_FALSE(m.Idle());  // a request is input not yet taken
    const std::optional<int> halt = RunToHalt([&] { Poll(m, 4 * Machine::BusyLinePolls); });
    EXPECT_EQ(halt, c.halt);
    const std::vector<QuitReason> expected =
        c.endWhileAsking ? std::vector{QuitReason::Close, QuitReason::Signal}
                         : std::vector{QuitReason::Close};
    EXPECT_EQ(asked, expected);
  }
}

TEST(TestMachine, GivesInputWhenIdleAndMusicMovesTheVirtualClock) {
  TestMachine t;
  Machine& m = t.machine;
  int keysGiven = 0;
  t.onIdle = [&](TestMachine& tm) {
    if (keysGiven == 2) TestMachine::Halt(7);
    tm.TypeKeys(keysGiven++ == 0 ? "a" : "b");
  };
  std::optional<Key> first;
  while (!(first = m.keyboard.ReadKey())) {
  }
  EXPECT_EQ(first, Key::Char('a'));
  EXPECT_EQ(RunToHalt([&] {
              for (;;) m.keyboard.ReadKey();
            }),
            7);
  EXPECT_EQ(t.idleCalls, 3u);

  t.onIdle = nullptr;
  const double start = m.clock.NowQuiet();
  m.musicMacro.Play("T120 L4 ML A A");  // two half-second notes in the foreground
  m.speaker.Beep();
  EXPECT_NEAR(m.clock.NowQuiet() - start, 1.25, 2 * TickSeconds);
  ASSERT_EQ(t.sounds.size(), 3u);
  EXPECT_EQ(t.sounds[2].kind, Sound::Kind::Beep);
  EXPECT_DOUBLE_EQ(t.SoundMilliseconds(), 1250);
}

}  // namespace
}  // namespace kota::platform
