#pragma once
// Small headless sessions in tests: a fresh directory per session, a script given as text (see
// tests/support/Sessions.h), and a fake program that talks to COM 1 by polling the UART.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "platform/machine/Machine.h"
#include "platform/machine/Uart.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {

inline constexpr uint16_t Com1 = platform::ComBase[0];

inline void OpenCom1(platform::Machine& m) {
  m.cpu.Out(Com1 + platform::uart::ModemControl, platform::uart::McrDtr | platform::uart::McrRts);
}

inline void SendText(platform::Machine& m, std::string_view text) {
  for (char c : text) {
    while ((m.cpu.In(Com1 + platform::uart::LineStatus) & platform::uart::LsrTransmitEmpty) == 0) {
    }
    m.cpu.Out(Com1 + platform::uart::Data, static_cast<uint8_t>(c));
  }
}

inline bool ReceiveByte(platform::Machine& m, uint8_t& byte) {
  if ((m.cpu.In(Com1 + platform::uart::LineStatus) & platform::uart::LsrDataReady) == 0)
    return false;
  byte = m.cpu.In(Com1 + platform::uart::Data);
  return true;
}

}  // namespace kota::test
