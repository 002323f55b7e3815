#pragma once
#include "platform/devices/Clock.h"

namespace kota::platform {

// A time of day brought into 0 <= t < 86400: whole days are dropped, a negative time counts back
// from midnight, and a value that is not a finite number reads as midnight.
double WrapTimeOfDay(double seconds);

// The local time of day from the system clock.
class RealTimeSource final : public TimeSource {
 public:
  double SecondsSinceMidnight() override;
};

// The headless machine's clock: it stands still until it is set or advanced, and wraps to 0 at
// midnight like the real one.
class VirtualTimeSource final : public TimeSource {
 public:
  static constexpr double Noon = 43200.0;

  explicit VirtualTimeSource(double secondsSinceMidnight = Noon)
      : now_(WrapTimeOfDay(secondsSinceMidnight)) {}

  double SecondsSinceMidnight() override { return now_; }
  void Set(double secondsSinceMidnight) { now_ = WrapTimeOfDay(secondsSinceMidnight); }
  // Lets time pass; across midnight the time of day starts again from 0. A step that is
  // negative or not a finite number is ignored: virtual time only runs forward.
  void Advance(double seconds);
  // Every second advanced since the start, midnights included.
  double Elapsed() const { return elapsed_; }

 private:
  double now_;
  double elapsed_ = 0;
};

}  // namespace kota::platform
