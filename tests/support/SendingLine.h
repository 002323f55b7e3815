#pragma once
// The base of far ends that only send: whatever the terminal sends is ignored (a subclass may
// look at it), and its modem lines are fixed.
#include <cstdint>

#include "platform/machine/Line.h"

namespace kota::test {

class SendingLine : public platform::Line {
 public:
  static constexpr platform::ModemLines Connected{
      .dcd = true, .cts = true, .dsr = true, .ri = false};

  explicit SendingLine(platform::ModemLines lines = {}) : lines_(lines) {}

  bool TransmitReady() override { return true; }
  void Transmit(uint8_t) override {}
  platform::ModemLines Status() override { return lines_; }
  void SetModemControl(bool, bool) override {}
  void SetFormat(uint16_t, uint8_t) override {}

 private:
  platform::ModemLines lines_;
};

}  // namespace kota::test
