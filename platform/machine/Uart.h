#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/machine/Line.h"

namespace kota::platform {

// Register offsets and bits of the 8250/16450 UART.
namespace uart {
inline constexpr uint16_t Data = 0;             // RBR / THR; DLL while DLAB
inline constexpr uint16_t InterruptEnable = 1;  // IER; DLM while DLAB
inline constexpr uint16_t InterruptId = 2;      // IIR (read)
inline constexpr uint16_t LineControl = 3;      // LCR
inline constexpr uint16_t ModemControl = 4;     // MCR
inline constexpr uint16_t LineStatus = 5;       // LSR
inline constexpr uint16_t ModemStatus = 6;      // MSR
inline constexpr uint16_t Scratch = 7;
inline constexpr uint16_t Registers = 8;

inline constexpr uint8_t IerReceivedData = 0x01;
inline constexpr uint8_t IerTransmitEmpty = 0x02;
inline constexpr uint8_t IerBits = 0x0F;
inline constexpr uint8_t IirNonePending = 0x01, IirReceivedData = 0x04;
inline constexpr uint8_t LcrDlab = 0x80;
inline constexpr uint8_t McrDtr = 0x01, McrRts = 0x02, McrOut1 = 0x04, McrOut2 = 0x08;
inline constexpr uint8_t McrBits = 0x1F;
inline constexpr uint8_t LsrDataReady = 0x01, LsrTransmitEmpty = 0x20, LsrIdle = 0x40;
inline constexpr uint8_t MsrDeltaCts = 0x01, MsrDeltaDsr = 0x02, MsrTrailingRi = 0x04;
inline constexpr uint8_t MsrDeltaDcd = 0x08;
inline constexpr uint8_t MsrCts = 0x10, MsrDsr = 0x20, MsrRi = 0x40, MsrDcd = 0x80;
// The divisor a UART comes up with: 9600 bit/s.
inline constexpr uint16_t ResetDivisor = 12;
inline constexpr uint8_t ResetLineControl = 0x03;

// The UART's clock: the bits per second at divisor 1. The 16-bit divisor latch gives the
// rates ClockRate / divisor for divisors 1..MaxDivisor; a latch of 0 counts as 65536.
inline constexpr int32_t ClockRate = 115200;
inline constexpr int32_t MaxDivisor = 65535;

// The bits a byte takes on the line in the format the terminal sets (8N1): a start bit, eight
// data bits and a stop bit.
inline constexpr int FrameBits = 10;

// The bits per second a divisor latch gives.
constexpr int32_t BitsPerSecond(uint16_t divisor) {
  return ClockRate / (divisor == 0 ? 65536 : divisor);
}

// The divisor that programs a rate, ClockRate / rate rounded down, when the UART can make the
// rate (the quotient lies in 1..MaxDivisor); 0 for any other rate.
constexpr uint16_t DivisorFor(int32_t bitsPerSecond) {
  if (bitsPerSecond <= 0) return 0;
  const int32_t divisor = ClockRate / bitsPerSecond;
  return divisor >= 1 && divisor <= MaxDivisor ? static_cast<uint16_t>(divisor) : 0;
}
}  // namespace uart

// One 8250/16450 UART. Received bytes come from its Line one at a time into the receive
// buffer register; a byte written to the transmit holding register goes to the Line as soon as
// the line has room (the transmitter reads as empty again then).
//
// Only the received-data interrupt is modelled; the other IER bits are kept but never assert.
// The Cpu, through which the program reaches the registers, looks for interrupts to deliver
// after the accesses that may allow one. Without a line plugged the UART receives nothing,
// reports every modem status line low, and accepts and drops what is written to it.
class Uart {
 public:
  explicit Uart(Bus& bus) : bus_(bus) {}
  // The window pointer may point into the UART itself.
  Uart(const Uart&) = delete;
  Uart& operator=(const Uart&) = delete;

  uint8_t Read(uint16_t offset);
  void Write(uint16_t offset, uint8_t value);

  // Plugging tells the line the UART's current modem control outputs and format.
  void Plug(Line* line);
  Line* PluggedLine() const { return line_; }
  // Refill has something to do or may have: a line is plugged that is not silent, or there are
  // bytes given back by TakeBack, or a transmit byte is held.
  bool NeedsRefill() const {
    return line_ != nullptr && (thrFull_ || ReplayPending() || !line_->Silent());
  }

  // Takes note of the window the line shows now (Line::Window says when it may change).
  void LookAtWindow() {
    window_ = replayWindow_.at != replayWindow_.end ? &replayWindow_
              : line_ != nullptr                    ? &line_->Window()
                                                    : &noWindow_;
  }

  // Hands the line over to another user of it (a program that drives the line itself while
  // the port is closed): a held transmit byte goes on to the line first (to unsent, for the
  // other user to send first, when the line keeps having no room for it: a paced line in
  // virtual time), a byte in the receive register is appended to received, and the UART is
  // left without a line. Returns the line.
  Line* HandOver(std::vector<uint8_t>& received, std::vector<uint8_t>& unsent);
  // Plugs the line back after a hand-over; unread, the bytes its other user took from the line
  // and did not use, come first, before the line's own.
  void TakeBack(Line* line, std::span<const uint8_t> unread);
  // Bytes given back by TakeBack that have not been received yet.
  bool ReplayPending() const { return replayWindow_.at != replayWindow_.end; }

  // Program-thread side, for the interrupt controller.
  // Takes the next byte from the line into the receive register if it is free, and passes a
  // held transmit byte on when the line has room. True when a byte came in.
  bool Refill() {
    if (line_ == nullptr) return false;
    if (thrFull_) [[unlikely]]
      FlushTransmit();
    return !dataReady_ && TakeFromLine();
  }
  // With received data waiting: reads the receive buffer register (DLAB clear) into value
  // while the next byte of the line's window moves in at once (true). False, having done
  // nothing, when the window is empty.
  bool ReadAndRefill(uint8_t& value) {
    ReceiveWindow& w = *window_;
    if (w.at == w.end) [[unlikely]]
      return false;
    value = rbr_;
    rbr_ = *w.at++;
    return true;
  }
  // With the receive register free: the line's next byte, if it has one, moves in.
  bool TakeFromLine() {
    uint8_t byte;
    if (ReplayPending()) [[unlikely]] {
      byte = *replayWindow_.at++;
    } else {
      if (window_ == &replayWindow_) [[unlikely]]
        LookAtWindow();
      if (line_ == nullptr || !line_->Take(byte)) return false;
    }
    rbr_ = byte;
    dataReady_ = true;
    return true;
  }
  // Reads the receive buffer register (DLAB clear).
  uint8_t TakeReceived() {
    dataReady_ = false;
    return rbr_;
  }
  // The UART drives its interrupt line: received data waiting with the interrupt enabled and
  // OUT2 set.
  bool InterruptAsserted() const { return dataReady_ & interruptGate_; }
  bool DataReady() const { return dataReady_; }
  bool TransmitHeld() const { return thrFull_; }
  uint8_t ModemControlRegister() const { return mcr_; }
  uint8_t InterruptEnableRegister() const { return ier_; }
  uint8_t LineControlRegister() const { return lcr_; }
  uint16_t Divisor() const { return divisor_; }

 private:
  // The Cpu's burst of receive interrupts (ReceiveBurst) reads the register through these.
  friend class Cpu;
  // A burst of reads of the receive buffer register (DLAB clear) with received data waiting:
  // how many may be read without the window running dry (the register's byte and all but the
  // window's last), and the register as those reads leave it once count of them are done.
  size_t BurstReads() const { return static_cast<size_t>(window_->end - window_->at); }
  uint8_t ReceiveRegister() const { return rbr_; }
  // Write's interrupt enable register (DLAB clear), for Cpu::OutInterruptEnable.
  void WriteInterruptEnable(uint8_t value) {
    ier_ = value & uart::IerBits;
    interruptGate_ = (ier_ & uart::IerReceivedData) && (mcr_ & uart::McrOut2);
  }
  const uint8_t* WindowBytes() const { return window_->at; }
  void EndBurst(size_t count) {
    ReceiveWindow& w = *window_;
    rbr_ = w.at[count - 1];
    w.at += count;
  }
  void FlushTransmit();
  uint8_t ReadModemStatus();
  // Tells the line the divisor and line control when they differ from what it was last told.
  void ReportFormat();

  Bus& bus_;
  Line* line_ = nullptr;
  // The line's window, kept here so that a received byte is one step nearer; an empty one of
  // its own while no line is plugged.
  ReceiveWindow noWindow_;
  ReceiveWindow* window_ = &noWindow_;
  // The bytes TakeBack gave back, received before the line's own through their window.
  std::vector<uint8_t> replay_;
  ReceiveWindow replayWindow_;
  uint8_t rbr_ = 0;
  bool dataReady_ = false;
  uint8_t thr_ = 0;
  bool thrFull_ = false;
  uint8_t ier_ = 0;
  uint8_t lcr_ = uart::ResetLineControl;
  uint8_t mcr_ = 0;
  // The received-data interrupt enabled and OUT2 set: data ready then asserts the IRQ line.
  bool interruptGate_ = false;
  uint8_t scr_ = 0;
  uint16_t divisor_ = uart::ResetDivisor;
  uint16_t reportedDivisor_ = 0;
  uint8_t reportedLcr_ = 0;
  bool formatReported_ = false;
  ModemLines lastLines_{};
};

}  // namespace kota::platform
