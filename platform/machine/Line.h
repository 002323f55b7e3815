#pragma once
#include <cstdint>

namespace kota::platform {

class Bus;
class Uart;

// The modem status lines a line reports to its UART.
struct ModemLines {
  bool dcd = false;  // carrier detect
  bool cts = false;  // clear to send
  bool dsr = false;
  bool ri = false;
  friend bool operator==(const ModemLines&, const ModemLines&) = default;
};

// Received bytes a line has ready, which its UART takes one by one without calling into the
// line. The line owns the window: it fills it, and empties it the moment those bytes are no
// longer to be received, so a byte leaves the line exactly when it would through Receive.
struct ReceiveWindow {
  const uint8_t* at = nullptr;
  const uint8_t* end = nullptr;
};

// What stands behind a UART: the built-in modem, a real serial device, or the script of the
// headless machine. The UART calls these on the program's thread only; a line that has
// threads of its own keeps their work behind a bounded queue and calls
// Bus::RaiseAttention() when a byte arrives, so the UART looks again.
class Line {
 public:
  Line() = default;
  // A copy starts with a window of its own, empty.
  Line(const Line& other) : bus_(other.bus_) {}
  Line& operator=(const Line& other) {
    bus_ = other.bus_;
    return *this;
  }
  virtual ~Line() = default;

  // Attach to the bus of the machine (called once when the line is plugged into a UART).
  virtual void Attach(Bus& bus) { bus_ = &bus; }

  // Far end -> UART: the next received byte, or false when none is waiting. Never blocks. The
  // bytes of the window come first.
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
  // The UART's divisor latch (uart::ClockRate / divisor bits per second) and line control register.
  virtual void SetFormat(uint16_t divisor, uint8_t lineControl) = 0;

 private:
  // The receive window's fast paths: the UART's, and LineFastPath's (machine/FastPaths.h) for a
  // line that stands for another.
  friend class Uart;
  friend struct LineFastPath;
  // Receive, with the window's bytes taken inline.
  bool Take(uint8_t& byte) {
    ReceiveWindow& w = *window_;
    if (w.at != w.end) [[likely]] {
      byte = *w.at++;
      return true;
    }
    return Receive(byte);
  }
  // The line shows the silent window (see silentWindow_).
  bool Silent() const { return window_ == &silentWindow_; }
  // The window through which this line's bytes are taken. A line shows another window only
  // while a UART calls its Attach or SetModemControl, or another line's SetModemControl when the
  // two stand for one far end; the UARTs take note of the windows again after those calls.
  ReceiveWindow& Window() { return *window_; }

 protected:
  Bus* bus_ = nullptr;
  // A line that hands over bytes through a window fills its own; one that stands for another
  // line may point at that line's window instead.
  ReceiveWindow ownWindow_;
  ReceiveWindow* window_ = &ownWindow_;
  // The window of a line that has nothing to receive, and whose Receive would say so, until it
  // shows another window (a port of a far end shared by several, while another port receives).
  // The Cpu does not look at its UART when it refills the UARTs, which keeps the ports that do
  // not receive off the path of every delivery (bench_DownloadBench). Always empty: no one
  // writes it.
  static inline ReceiveWindow silentWindow_{};
};

}  // namespace kota::platform
