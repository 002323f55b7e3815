#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/machine/Uart.h"

namespace kota::platform {

// One direction of a call carried at the connection's rate, as a real line carries it: ten bits
// a byte (a start bit, eight data bits, a stop bit), never faster. Times are the machine's
// clock readings (seconds since midnight, in timer ticks), so a pace in virtual time is the
// same on every run. A line that has fallen silent keeps nothing in hand: the first byte after
// the silence starts the pace afresh.
class LinePace {
 public:
  static constexpr int BitsPerByte = uart::FrameBits;
  // The pace starts over this often on a call that never falls silent, so the count stays
  // small and the clock's midnight never lies inside one stretch.
  static constexpr double StretchSeconds = 3600.0;

  // A side that takes or offers bytes less often than the line carries them is given what the
  // line could have carried meanwhile, up to backlogSeconds of the line's time and no more: a
  // line held up for long goes on at its rate rather than in one burst.
  explicit LinePace(double backlogSeconds) : backlogSeconds_(backlogSeconds) {}

  // A pace at bitsPerSecond (at least 1), silent, from the next byte on.
  void Start(uint32_t bitsPerSecond);
  // The bytes the line has room for at now that it has not carried yet; the first byte after a
  // silence goes at once.
  size_t Room(double now);
  // The line has carried bytes (at most Room's).
  void Carried(size_t bytes) { carried_ += static_cast<int64_t>(bytes); }
  // The line had room and nothing to carry: it is silent until the next byte.
  void Rest() { silent_ = true; }

  uint32_t BitsPerSecond() const { return bitsPerSecond_; }

 private:
  double backlogSeconds_;
  uint32_t bitsPerSecond_ = 1;
  double start_ = 0;
  // Bytes carried since start_, less the room that went unused past the backlog.
  int64_t carried_ = 0;
  bool silent_ = true;
};

}  // namespace kota::platform
