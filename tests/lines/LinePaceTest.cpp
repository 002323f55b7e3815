#include "platform/lines/LinePace.h"

#include <gtest/gtest.h>

#include "platform/devices/Clock.h"

namespace kota::platform {
namespace {

// A call that never falls silent, taken tick by tick for two hours across midnight (and the
// pace's own stretches): what the line carried is the rate's, never more, at most a tick's
// worth behind, at every tick.
TEST(LinePace, KeepsTheRateForHoursAndAcrossMidnight) {
  for (const uint32_t rate : {300u, 2400u, 115200u}) {
    SCOPED_TRACE(rate);
    LinePace pace(1.0);
    pace.Start(rate);
    const double bytesPerSecond = rate / 10.0;
    const long startTick = TicksAt(SecondsPerDay - 1800);
    double carried = 0;
    for (long tick = 0; tick < static_cast<long>(2 * 3600 / TickSeconds); ++tick) {
      const double now = SecondsAtTick(startTick + tick);
      // The clock's own reading counts: the day's last tick is a little longer than the others.
      const double elapsed = SecondsElapsed(SecondsAtTick(startTick), now);
      const size_t room = pace.Room(now);
      pace.Carried(room);
      carried += static_cast<double>(room);
      const double due = elapsed * bytesPerSecond + 1;
      ASSERT_LE(carried, due + 1e-6) << tick;
      ASSERT_GE(carried, due - 1) << tick;
    }
  }
}

}  // namespace
}  // namespace kota::platform
