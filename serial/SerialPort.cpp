#include "serial/SerialPort.h"

#include <algorithm>
#include <cstring>

#include "platform/machine/FastPaths.h"

namespace kota {

namespace {

namespace uart = platform::uart;

}  // namespace

SerialPort::~SerialPort() {
  if (open_) ClosePort();
}

uint16_t SerialPort::DivisorFor(int32_t baud) {
  // The UART makes no rate above its clock and none below clock / 65535; a rate outside is
  // given the nearest one it can make (a rate of 0 or less the slowest).
  if (const uint16_t divisor = uart::DivisorFor(baud); divisor != 0) return divisor;
  return baud > uart::ClockRate ? 1 : static_cast<uint16_t>(uart::MaxDivisor);
}

void SerialPort::SetLine(uint16_t base, int32_t baud) {
  const uint16_t divisor = DivisorFor(baud);
  divisor_ = divisor;
  const uint16_t lineControl = base + uart::LineControl;
  cpu_.Out(lineControl, cpu_.In(lineControl) | uart::LcrDlab);
  cpu_.Out(base + uart::Data, static_cast<uint8_t>(divisor & 0xFF));
  cpu_.Out(base + uart::InterruptEnable, static_cast<uint8_t>(divisor >> 8));
  cpu_.Out(lineControl, LineFormat);
}

void SerialPort::SetRate(int32_t baud) {
  cpu_.DisableInterrupts();
  SetLine(base_, baud);
  cpu_.EnableInterrupts();
}

void SerialPort::OpenPort(uint16_t base, int irq, int flowControl) {
  if (irq < 0 || irq > MaxIrq) return;
  // Opening over an open port would save this driver's own handler as the one to put back.
  if (open_) ClosePort();

  cpu_.DisableInterrupts();
  flowControl_ = static_cast<uint8_t>(flowControl & 0xFF);
  vector_ = static_cast<uint8_t>(irq + platform::IrqVectorBase);
  irqMask_ = static_cast<uint8_t>(~(1u << irq));
  base_ = base;
  savedVector_ = cpu_.GetVector(vector_);
  head_ = 0;
  tail_ = 0;
  receiveHeld_ = false;
  resumeAt_ = NoIndex;
  cpu_.SetVector(vector_,
                 platform::InterruptHandler{&ReceiveInterrupt, this, &ReceiveInterruptBurst});
  const uint16_t lineControl = base_ + uart::LineControl;
  cpu_.Out(lineControl, cpu_.In(lineControl) & static_cast<uint8_t>(~uart::LcrDlab));
  cpu_.Out(base_ + uart::InterruptEnable, ReceiveOnly);
  cpu_.Out(base_ + uart::ModemControl, OpenModemControl);
  cpu_.Out(platform::PicMaskPort, cpu_.In(platform::PicMaskPort) & irqMask_);
  open_ = true;
  cpu_.EnableInterrupts();
}

void SerialPort::ClosePort() {
  cpu_.DisableInterrupts();
  cpu_.Out(base_ + uart::InterruptEnable, InterruptsOff);
  cpu_.Out(platform::PicMaskPort, cpu_.In(platform::PicMaskPort) | static_cast<uint8_t>(~irqMask_));
  cpu_.SetVector(vector_, savedVector_);
  // Reading what is left in the ring must not turn the closed port's interrupt on again.
  receiveHeld_ = false;
  resumeAt_ = NoIndex;
  open_ = false;
  cpu_.EnableInterrupts();
}

void SerialPort::ReceiveInterrupt(void* self) {
  SerialPort& port = *static_cast<SerialPort*>(self);
  const uint16_t head = port.head_;
  const uint16_t next = Next(head);
  uint8_t byte;
  // A full ring, and a read that needs the whole port access, go out of line, so that the
  // common case calls nothing before its end of interrupt.
  if (next == port.tail_ ||
      !platform::CpuFastPath::InInline(port.cpu_, port.base_ + uart::Data, byte)) [[unlikely]] {
    port.ReceiveOutOfLine();
    return;
  }
  port.ReceiveBuffer[head] = byte;
  port.head_ = next;
  port.cpu_.Out(platform::PicCommandPort, platform::PicEndOfInterrupt);
}

size_t SerialPort::ReceiveInterruptBurst(void* self, const platform::ReceiveBurst& bytes) {
  SerialPort& port = *static_cast<SerialPort*>(self);
  if (bytes.port != port.base_ + uart::Data) return 0;
  // Up to the interrupt that finds the ring full, which the ordinary handler takes.
  const size_t ran = std::min(bytes.count, static_cast<size_t>(port.Free()));
  if (ran == 0) return 0;
  uint8_t* const ring = port.ReceiveBuffer.data();
  uint16_t head = port.head_;
  ring[head] = bytes.held;
  head = Next(head);
  // The later reads in order, in at most two pieces around the end of the ring.
  const uint8_t* from = bytes.window;
  size_t left = ran - 1;
  while (left != 0) {
    const size_t piece = std::min(left, static_cast<size_t>(BufferSize - head));
    std::memcpy(ring + head, from, piece);
    from += piece;
    left -= piece;
    head = static_cast<uint16_t>((head + piece) % BufferSize);
  }
  port.head_ = head;
  return ran;
}

void SerialPort::ReceiveOutOfLine() {
  const uint16_t head = head_;
  const uint16_t next = Next(head);
  if (next != tail_) {
    ReceiveBuffer[head] = cpu_.In(base_ + uart::Data);
    head_ = next;
  } else {
    HoldReceive();
  }
  cpu_.Out(platform::PicCommandPort, platform::PicEndOfInterrupt);
}

int16_t SerialPort::ReadByteDisabled() {
  platform::CpuFastPath::ClearInterruptFlag(cpu_);
  int16_t byte = 0;
  const uint16_t tail = tail_;
  if (tail != head_) {
    byte = ReceiveBuffer[tail];
    const uint16_t next = Next(tail);
    tail_ = next;
    if (next == resumeAt_) ResumeReceive();
  }
  cpu_.EnableInterrupts();
  return byte;
}

size_t SerialPort::ReadBytes(uint8_t* into, size_t most) {
  cpu_.Boundary();
  platform::CpuFastPath::ClearInterruptFlag(cpu_);
  size_t count = 0;
  while (count < most && tail_ != head_) {
    const uint16_t tail = tail_;
    // The unread bytes up to the end of the ring, the ones after it on the next round.
    size_t piece =
        std::min(most - count, static_cast<size_t>(head_ >= tail ? head_ : BufferSize) - tail);
    bool resumes = false;
    if (resumeAt_ != NoIndex) {
      const size_t resumingRead = resumeAt_ == 0 ? BufferSize - 1 : resumeAt_ - 1u;
      if (resumingRead >= tail && resumingRead < tail + piece) {
        piece = resumingRead - tail + 1;
        resumes = true;
      }
    }
    std::memcpy(into + count, ReceiveBuffer.data() + tail, piece);
    count += piece;
    tail_ = static_cast<uint16_t>((tail + piece) % BufferSize);
    if (resumes) {
      ResumeReceive();
      break;
    }
  }
  cpu_.EnableInterrupts();
  return count;
}

bool SerialPort::DataWaitingDisabled() {
  platform::CpuFastPath::ClearInterruptFlag(cpu_);
  const bool waiting = head_ != tail_;
  cpu_.EnableInterrupts();
  return waiting;
}

void SerialPort::HoldReceive() {
  // Full: the byte stays in the UART until ReadByte has made room.
  platform::CpuFastPath::OutInterruptEnable(cpu_, base_ + uart::InterruptEnable, InterruptsOff);
  receiveHeld_ = true;
  resumeAt_ = static_cast<uint16_t>((head_ + 1 + ResumeRoom) % BufferSize);
}

void SerialPort::ResumeReceive() {
  receiveHeld_ = false;
  resumeAt_ = NoIndex;
  platform::CpuFastPath::OutInterruptEnable(cpu_, base_ + uart::InterruptEnable, ReceiveOnly);
}

bool SerialPort::CarrierDetect() {
  return (cpu_.In(base_ + uart::ModemStatus) & uart::MsrDcd) != 0;
}

void SerialPort::SetDtr(bool raised) {
  const uint16_t modemControl = base_ + uart::ModemControl;
  const uint8_t rest = cpu_.In(modemControl) & static_cast<uint8_t>(~uart::McrDtr);
  cpu_.Out(modemControl, rest | (raised ? uart::McrDtr : 0));
}

bool SerialPort::WaitFor(uint16_t port, uint8_t mask, double& waitStart) {
  if (cpu_.In(port) & mask) return true;
  if (waitStart < 0) waitStart = clock_.Now();
  for (;;) {
    if (cpu_.In(port) & mask) return true;
    if (platform::SecondsElapsed(waitStart, clock_.Now()) >= SendTimeoutSeconds) return false;
  }
}

void SerialPort::SendString(std::string_view text) {
  for (const char c : text) {
    double waitStart = -1;
    // A transmitter or a CTS that does not come ready drops the rest of the text.
    if (!WaitFor(base_ + uart::LineStatus, uart::LsrTransmitEmpty, waitStart)) return;
    if (flowControl_ != 0 && !WaitFor(base_ + uart::ModemStatus, uart::MsrCts, waitStart)) return;
    cpu_.Out(base_ + uart::Data, static_cast<uint8_t>(c));
  }
}

}  // namespace kota
