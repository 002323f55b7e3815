#include "screen/ScreenContext.h"

namespace kota {

ScreenContext::ScreenContext(platform::Machine& m) : machine(m), serial(m.cpu, m.clock) {
  // The screen emulation works on every received byte and must not allocate there.
  emulator.sequenceParameters.reserve(SequenceParameterLimit);
  emulator.hotText.word.reserve(HotTextCountLimit);
  capture.captureBuffer.reserve(CaptureFlushSize + 2);
}

}  // namespace kota
