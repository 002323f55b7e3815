#include "platform/machine/EndSignals.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <optional>

#include "tests/support/RunToHalt.h"
#include "tests/support/TestMachine.h"

namespace kota::platform {
namespace {

using test::RunToHalt;
using test::TestMachine;

// The handler in place for a signal now.
void (*HandlerOf(int signal))(int) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now.sa_handler;
}

// Each signal, sent to this process, ends the program in order at a later poll (the handler
// told why), with the status given; the process lives on. Afterwards the dispositions are
// back as they were.
TEST(EndSignals, EachSignalEndsTheProgramInOrderAtItsNextPollAndThenTheOldHandlersAreBack) {
  for (const int signal : EndSignals::Signals) {
    SCOPED_TRACE(strsignal(signal));
    const auto before = HandlerOf(signal);
    TestMachine t;
    Machine& m = t.machine;
    std::optional<QuitReason> asked;
    m.SetQuitHandler([&](QuitReason reason) {
      asked = reason;
      return true;
    });
    {
      const EndSignals signals(m, 42);
      ASSERT_TRUE(signals.Installed());
      raise(signal);
      // The watcher passes it on in its own time; the program polls until it is acted on.
      const std::optional<int> halt = RunToHalt([&] {
        for (;;) m.keyboard.KeyWaiting();
      });
      EXPECT_EQ(halt, 42);
      EXPECT_EQ(asked, QuitReason::Signal);
    }
    EXPECT_EQ(HandlerOf(signal), before);
  }
}

}  // namespace
}  // namespace kota::platform
