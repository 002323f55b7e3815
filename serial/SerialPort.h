#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/devices/Clock.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Uart.h"

namespace kota {

// The interrupt-driven driver of one 8250-compatible UART: received bytes go from the
// receive interrupt into a 1152-byte ring, sending polls the transmitter (and CTS when flow
// control is on). Only one port is open at a time.
//
// The ring keeps one slot free: it holds at most 1151 unread bytes. When it is full the
// handler takes nothing more: it turns the UART's received-data interrupt off, so the next
// byte stays in the UART (and further ones on the line behind it), and ReadByte turns the
// interrupt on again once it has made ResumeRoom bytes of room. Nothing unread is ever
// overwritten.
class SerialPort {
 public:
  static constexpr int BufferSize = 1152;
  // How long SendString waits for the transmitter, or for CTS with flow control on, before it
  // drops the rest of the string. At the slowest rate offered, 1200 bit/s, a byte leaves the
  // UART in about 8 ms, so a transmitter that stays busy for seconds is stuck; a modem that
  // holds CTS low that long has lost its line or its cable. Five seconds is far beyond any
  // honest wait and still short enough that the user of this single-threaded terminal does not
  // take it for a hang.
  static constexpr double SendTimeoutSeconds = 5.0;
  static constexpr int MaxIrq = 7;  // IRQs of the master interrupt controller
  // Free slots a held ring needs before reception resumes. A line that outruns the program
  // then moves in blocks, not one byte per read; the program cannot run short, since it has
  // the rest of the ring to read first.
  static constexpr int ResumeRoom = 256;

  // Values written to the UART and the interrupt controller.
  static constexpr uint8_t LineFormat = 0x03;   // 8 data bits, no parity, 1 stop bit
  static constexpr uint8_t ReceiveOnly = 0x01;  // interrupt enable: received data only
  static constexpr uint8_t InterruptsOff = 0x00;
  static constexpr uint8_t OpenModemControl = 0x0B;  // DTR, RTS and OUT2

  SerialPort(platform::Cpu& cpu, platform::Clock& clock) : cpu_(cpu), clock_(clock) {}
  // An open port is closed, so that no handler is left pointing here.
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Programs divisor uart::ClockRate / baud (at least 1; a rate of 0 or less, which has none, gets
  // the slowest divisor) and 8N1.
  void SetLine(uint16_t base, int32_t baud);
  // SetLine for the open port, with interrupts disabled: while the divisor latch is open the
  // receive handler would read it for a byte.
  void SetRate(int32_t baud);
  // The bits per second the last SetLine programmed (the UART's reset rate before any).
  int32_t Rate() const { return platform::uart::BitsPerSecond(divisor_); }
  // irq 0..7; another value leaves the port as it is. Opening an open port closes it first.
  void OpenPort(uint16_t base, int irq, int flowControl);
  void ClosePort();
  void SendString(std::string_view text);
  // Called for every received byte by the terminal loop, so they are here, inline. Both run
  // with interrupts disabled; as they call no service in between, no interrupt can come in
  // while they look at the ring, and while interrupts are enabled the boundary of the disable
  // is all that is left of it (CpuFastPath::ClearInterruptFlag). Resuming a held ring writes to the
  // UART and so takes the whole disable and enable.
  int16_t ReadByte() {
    platform::Cpu& cpu = cpu_;
    cpu.Boundary();
    const uint16_t tail = tail_;
    const uint16_t next = Next(tail);
    if (!cpu.InterruptsEnabled() || tail == head_ || next == resumeAt_) [[unlikely]]
      return ReadByteDisabled();
    tail_ = next;
    return ReceiveBuffer[tail];
  }
  bool DataWaiting() {
    platform::Cpu& cpu = cpu_;
    cpu.Boundary();
    if (!cpu.InterruptsEnabled()) [[unlikely]]
      return DataWaitingDisabled();
    return head_ != tail_;
  }
  // The unread bytes that the next ReadByte calls return, in order, as long as no interrupt
  // comes in: those up to the end of the ring's storage, short of a held ring's resuming read
  // (ReadByte's own, as it writes to the UART). It is ReadByte's boundary; empty while interrupts
  // are disabled. Skip(count) then takes count of them as count ReadByte calls would; the span
  // is the ring's own: good until Skip, as the receive interrupt fills only the slots beyond it.
  // For the terminal loop, which interprets the bytes where they lie (bench_ReceivePathBench).
  std::span<const uint8_t> Readable() {
    platform::Cpu& cpu = cpu_;
    cpu.Boundary();
    if (!cpu.InterruptsEnabled()) [[unlikely]]
      return {};
    const uint16_t tail = tail_;
    size_t end = head_ >= tail ? head_ : BufferSize;
    if (resumeAt_ != NoIndex) [[unlikely]] {
      const size_t resumingRead = resumeAt_ == 0 ? BufferSize - 1 : resumeAt_ - 1u;
      if (resumingRead >= tail && resumingRead < end) end = resumingRead;
    }
    return {ReceiveBuffer.data() + tail, end - tail};
  }
  void Skip(size_t count) {
    // Never past the unread bytes, whatever the count.
    const size_t end = head_ >= tail_ ? head_ : BufferSize;
    const size_t next = std::min<size_t>(tail_ + count, end);
    tail_ = static_cast<uint16_t>(next == BufferSize ? 0 : next);
  }
  // What repeated ReadByte while DataWaiting does, up to most bytes into into, in one go: the
  // bytes in arrival order, a held ring resumed at the read that makes its room (the last of
  // the call then). Interrupts are enabled again on return, as after ReadByte. The count read.
  // For the packet collector, which takes a packet's fixed part so (bench_DownloadBench).
  size_t ReadBytes(uint8_t* into, size_t most);
  bool CarrierDetect();
  // Raises or lowers DTR.
  void SetDtr(bool raised);

  // The receive interrupt handler, installed on the port's vector by OpenPort.
  static void ReceiveInterrupt(void* self);
  // ReceiveInterrupt for a burst of interrupts (platform::ReceiveBurst): each stores the byte
  // it reads at head, moves head on and ends its interrupt, until the ring is full.
  static size_t ReceiveInterruptBurst(void* self, const platform::ReceiveBurst& bytes);

  // The divisor SetLine programs for a rate.
  static uint16_t DivisorFor(int32_t baud);

  // For tests.
  int Unread() const { return BufferSize - 1 - Free(); }
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  bool IsOpen() const { return open_; }
  bool ReceiveHeld() const { return receiveHeld_; }

 private:
  static uint16_t Next(uint16_t index) {
    ++index;
    if (index == BufferSize) [[unlikely]]
      index = 0;
    return index;
  }
  // Slots the handler may still fill (one is always kept free).
  int Free() const {
    const int free = tail_ - head_ - 1;
    return free < 0 ? free + BufferSize : free;
  }
  // ReadByte and DataWaiting after the boundary of their disable: the flag, the ring, the enable.
  [[gnu::noinline]] int16_t ReadByteDisabled();
  [[gnu::noinline]] bool DataWaitingDisabled();
  // The receive interrupt as a whole: ReceiveInterrupt when the ring is full or the read is not
  // the common one.
  [[gnu::noinline]] void ReceiveOutOfLine();
  // The handler has found the ring full: turns the receive interrupt off.
  [[gnu::noinline]] void HoldReceive();
  // ReadByte has made room in a held ring: turns the receive interrupt on again.
  [[gnu::noinline]] void ResumeReceive();
  // Reads port until mask is set in it; false when this byte's wait has lasted
  // SendTimeoutSeconds since waitStart (negative until the byte first had to wait).
  bool WaitFor(uint16_t port, uint8_t mask, double& waitStart);

  platform::Cpu& cpu_;
  platform::Clock& clock_;
  uint16_t base_ = 0x3F8;
  uint16_t divisor_ = platform::uart::ResetDivisor;
  uint8_t vector_ = 12;
  uint8_t irqMask_ = 0xEF;
  uint8_t flowControl_ = 0;
  platform::InterruptHandler savedVector_{};
  uint16_t head_ = 0;
  uint16_t tail_ = 0;
  // Set by the handler when the ring is full: it has stopped taking bytes (received-data
  // interrupt off) until ReadByte makes room.
  bool receiveHeld_ = false;
  // While held, the tail at which the ring has ResumeRoom free slots (the handler, held, moves
  // no head); NoIndex otherwise.
  static constexpr uint16_t NoIndex = 0xFFFF;
  uint16_t resumeAt_ = NoIndex;
  bool open_ = false;
  std::array<uint8_t, BufferSize> ReceiveBuffer{};
};

}  // namespace kota
