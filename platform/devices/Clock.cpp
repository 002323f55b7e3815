#include "platform/devices/Clock.h"

#include <cmath>

#include "platform/devices/TimeSources.h"

namespace kota::platform {

namespace {

// A reading that is exactly the start of a tick may come out a hair below it after the
// division; this much of a tick (a few nanoseconds) is forgiven so that a tick's own start
// converts back to that tick.
constexpr double TickSlack = 1e-7;

}  // namespace

long TicksAt(double secondsSinceMidnight) {
  const double t = WrapTimeOfDay(secondsSinceMidnight);
  const long ticks = static_cast<long>(std::floor(t / TickSeconds + TickSlack));
  return ticks < TicksPerDay ? ticks : TicksPerDay - 1;
}

double SecondsAtTick(long ticks) {
  ticks %= TicksPerDay;
  if (ticks < 0) ticks += TicksPerDay;
  return static_cast<double>(ticks) * TickSeconds;
}

double Clock::Now() {
  bus_.Poll();
  return NowQuiet();
}

double Clock::NowQuiet() const {
  return SecondsAtTick(TicksAt(source_.SecondsSinceMidnight()));
}

}  // namespace kota::platform
