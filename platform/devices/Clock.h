#pragma once
#include "platform/base/Bus.h"

namespace kota::platform {

// One tick of the PC's timer: 65536 / 1193182 seconds, about 18.2 a second.
inline constexpr double TickSeconds = 65536.0 / 1193182.0;
inline constexpr double SecondsPerDay = 86400.0;
// Whole ticks in a day; the partial tick before midnight belongs to the day's last tick.
inline constexpr long TicksPerDay = static_cast<long>(SecondsPerDay / TickSeconds);

// Where the time comes from: the real time of day, or the headless machine's virtual clock.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  // Seconds since midnight with a fraction, 0 <= t < 86400.
  virtual double SecondsSinceMidnight() = 0;
};

// The time-of-day clock: seconds since midnight in steps of one timer tick, wrapping to 0 at
// midnight.
class Clock {
 public:
  Clock(Bus& bus, TimeSource& source) : bus_(bus), source_(source) {}
  double Now();             // an input poll
  double NowQuiet() const;  // the same reading without the poll hook (for lines, frontends)

 private:
  Bus& bus_;
  TimeSource& source_;
};

// The seconds from the time of day then to the time of day now. The clock starts again at 0 at
// midnight, so a now below then lies on the next day.
constexpr double SecondsElapsed(double then, double now) {
  const double elapsed = now - then;
  return elapsed < 0 ? elapsed + SecondsPerDay : elapsed;
}

// Whole ticks since midnight for a time of day (0..TicksPerDay - 1; a time outside the day is
// first brought into it), and back: the time of day at which a tick starts.
long TicksAt(double secondsSinceMidnight);
double SecondsAtTick(long ticks);

}  // namespace kota::platform
