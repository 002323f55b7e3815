#pragma once
#include <cstdint>

namespace kota::platform {

class Bus;

// The modem status lines a line reports to its UART.
struct ModemLines {
  bool dcd = false;  // carrier detect
  bool cts = false;  // clear to send
  bool dsr = false;
  bool ri = false;
  friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

// What stands behind a UART: the built-in modem, a real serial device, or the script of the
// headless machine. The UART calls these on the program's thread only; a line that has
// threads of its own keeps their work behind a bounded queue and calls
// Bus::RaiseAttention() when a byte arrives, so the UART looks again.
class Line {
 public:
  virtual ~Line() = default;

  // Attach to the bus of the machine (called once when the line is plugged into a UART).
  virtual void Attach(Bus& bus) { bus_ = &bus; }

  // Far end -> UART: the next received byte, or false when none is waiting. Never blocks.
  virtual bool Receive(uint8_t& byte) = 0;
  // Whether Receive would give a byte now (or may soon, for a line whose timing is pending).
  virtual bool ReceivePending() = 0;

  // UART -> far end. TransmitReady is false while the line has no room for the next byte.
  virtual bool TransmitReady() = 0;
  virtual void Transmit(uint8_t byte) = 0;

  // Modem status, cheap enough to read on every pass of the program's loop.
  virtual ModemLines Status() = 0;
  // The UART's modem control outputs.
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  // The UART's divisor latch (115200 / divisor bits per second) and line control register.
  virtual void SetFormat(uint16_t divisor, uint8_t lineControl) = 0;

 protected:
  Bus* bus_ = nullptr;
};

}  // namespace kota::platform
