#include "platform/lines/LinePace.h"

#include <algorithm>
#include <cmath>

#include "platform/devices/Clock.h"
#include "platform/devices/TimeSources.h"

namespace kota::platform {

namespace {

// Clock readings are whole ticks, and the seconds between two carry the rounding of times of
// day: a product a hair below a whole byte (at the fastest rate, a few ten-millionths) is that
// byte.
constexpr double ByteSlack = 1e-6;
// A stretch is cut in steps of this many seconds: at a whole rate in bits, a whole number of
// bytes.
constexpr double StretchStep = LinePace::BitsPerByte;

}  // namespace

void LinePace::Start(uint32_t bitsPerSecond) {
  bitsPerSecond_ = std::max<uint32_t>(1, bitsPerSecond);
  carried_ = 0;
  silent_ = true;
}

size_t LinePace::Room(double now) {
  if (silent_) {
    start_ = now;
    carried_ = 0;
    silent_ = false;
  }
  const double bytesPerSecond = static_cast<double>(bitsPerSecond_) / BitsPerByte;
  double elapsed = SecondsElapsed(start_, now);
  if (elapsed >= StretchSeconds) {
    const double whole = std::floor(elapsed / StretchStep) * StretchStep;
    start_ = WrapTimeOfDay(start_ + whole);
    carried_ -= static_cast<int64_t>(whole / StretchStep) * bitsPerSecond_;
    elapsed -= whole;
  }
  // The byte under way counts as carried from its start: the first goes at once.
  const auto due = static_cast<int64_t>(std::floor(elapsed * bytesPerSecond + ByteSlack)) + 1;
  const auto backlog = static_cast<int64_t>(std::ceil(backlogSeconds_ * bytesPerSecond)) + 1;
  carried_ = std::max(carried_, due - backlog);
  return static_cast<size_t>(std::max<int64_t>(0, due - carried_));
}

}  // namespace kota::platform
