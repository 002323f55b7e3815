#include "platform/Cpu.h"

#include <bit>

namespace kota::platform {

namespace {

// The IRQs requested by each set of asserting UARTs (bit per COM port index).
constexpr auto RequestsOf = [] {
  std::array<uint8_t, 1u << ComPorts> table{};
  for (size_t set = 0; set < table.size(); ++set) {
    for (size_t i = 0; i < ComBase.size(); ++i)
      if ((set >> i) & 1) table[set] |= static_cast<uint8_t>(1u << ComIrq[i]);
  }
  return table;
}();

}  // namespace

Cpu::Cpu(Bus& bus) : bus_(bus), uarts_{{Uart{bus}, Uart{bus}, Uart{bus}, Uart{bus}}} {
  bus_.SetDeliverHook(&DeliverHook, this);
}

Cpu::~Cpu() {
  bus_.SetDeliverHook(nullptr, nullptr);
}

uint8_t Cpu::ReadOther(uint16_t port) {
  if (port < UartPortsEnd) {
    if (const int com = UartOfBlock[port / uart::Registers]; com >= 0) {
      // The receive register itself is read in ReadPort. Reading the line status may take a
      // byte from the line.
      const uint16_t offset = port & (uart::Registers - 1);
      const uint8_t value = uarts_[static_cast<size_t>(com)].Read(offset);
      if (offset == uart::LineStatus) {
        Track(static_cast<size_t>(com));
        if ((asserting_ >> com) & 1) LookAgain();
      }
      return value;
    }
  }
  if (port == PicMaskPort) return picMask_;
  // The request register, which the controller reads out after reset.
  if (port == PicCommandPort) return Requests();
  return OpenBusValue;
}

void Cpu::WritePort(uint16_t port, uint8_t value) {
  if (port < UartPortsEnd) {
    if (const int com = UartOfBlock[port / uart::Registers]; com >= 0) {
      const uint16_t offset = port & (uart::Registers - 1);
      uarts_[static_cast<size_t>(com)].Write(offset, value);
      // The interrupt enable and OUT2 gate the UART's interrupt.
      if (offset == uart::InterruptEnable || offset == uart::ModemControl) {
        Track(static_cast<size_t>(com));
        LookAgain();
      }
      return;
    }
  }
  if (port == PicMaskPort) {
    picMask_ = value;
    LookAgain();
  } else if (port == PicCommandPort) {
    EndOfInterrupt(value);
  }
}

void Cpu::LookIfDeliverable() {
  if (Deliverable(0) >= 0) bus_.RaiseAttention();
}

void Cpu::SetVector(uint8_t vector, InterruptHandler handler) {
  bus_.Boundary();
  vectors_[vector] = handler;
  LookAgain();
}

void Cpu::Plug(int com, Line* line) {
  if (com < 1 || com > ComPorts) return;
  const size_t i = static_cast<size_t>(com - 1);
  uarts_[i].Plug(line);
  const uint8_t bit = static_cast<uint8_t>(1u << i);
  plugged_ = line != nullptr ? plugged_ | bit : plugged_ & ~bit;
  Track(i);
}

void Cpu::PollLines() {
  for (Uart& u : uarts_) {
    Line* line = u.PluggedLine();
    if (line == nullptr) continue;
    // A full receive register takes nothing more from its line; asking again would keep the
    // machine looking at data nobody takes.
    if (u.TransmitHeld() || (!u.DataReady() && line->ReceivePending())) {
      bus_.RaiseAttention();
      return;
    }
  }
}

bool Cpu::ReceivePending() {
  for (Uart& u : uarts_) {
    if (u.DataReady()) return true;
    Line* line = u.PluggedLine();
    if (line != nullptr && line->ReceivePending()) return true;
  }
  return false;
}

inline void Cpu::RefillAll() {
  for (uint8_t left = plugged_; left != 0; left &= static_cast<uint8_t>(left - 1)) {
    const size_t i = static_cast<size_t>(std::countr_zero(left));
    if (uarts_[i].Refill()) Track(i);
  }
}

void Cpu::DeliverHook(void* self) {
  static_cast<Cpu*>(self)->Deliver();
}

void Cpu::Deliver() {
  // A service called from inside a handler comes back here; the running delivery goes on.
  if (delivering_) return;
  bus_.ClearAttention();
  RefillAll();

  // Returning from an interrupt restores the flag it was taken with, even if a handler is
  // left by a halt of the machine. The deliveries are counted as one piece of activity.
  struct Leave {
    Cpu& cpu;
    bool interruptsEnabled;
    uint64_t delivered = 0;
    ~Leave() {
      cpu.interruptsEnabled_ = interruptsEnabled;
      cpu.delivering_ = false;
      if (delivered != 0) {
        cpu.deliveries_ += delivered;
        cpu.bus_.Activity();
      }
    }
  } leave{*this, interruptsEnabled_};
  delivering_ = true;

  uint8_t ended = 0;  // IRQs on empty vectors, not taken again by this delivery
  for (int taken = 0;; ++taken) {
    const int irq = Deliverable(ended);
    if (irq < 0) break;
    if (taken == DeliveryBatch) {
      // Let the program run; the next service call goes on delivering.
      bus_.RaiseAttention();
      break;
    }
    const uint8_t bit = static_cast<uint8_t>(1u << irq);
    const InterruptHandler handler = vectors_[static_cast<size_t>(IrqVectorBase + irq)];
    if (handler.function == nullptr) {
      ended |= bit;
      continue;
    }
    picInService_ |= bit;
    interruptsEnabled_ = false;
    handler.function(handler.context);
    interruptsEnabled_ = true;
    ++leave.delivered;
    // A handler empties a receive register only through In, which refills it at once.
  }
}

uint8_t Cpu::Requests() const {
  return RequestsOf[asserting_];
}

int Cpu::Deliverable(uint8_t skip) const {
  if (!interruptsEnabled_ || picInService_ != 0) return -1;
  const uint8_t pending =
      Requests() & static_cast<uint8_t>(~picMask_) & static_cast<uint8_t>(~skip);
  return pending == 0 ? -1 : std::countr_zero(pending);
}

void Cpu::EndOfInterrupt(uint8_t command) {
  int irq = -1;
  if (command == PicEndOfInterrupt) {
    if (picInService_ != 0) irq = std::countr_zero(picInService_);
  } else if ((command & 0xF8) == PicSpecificEoi) {
    irq = command & (Irqs - 1);
  }
  if (irq < 0 || !InService(irq)) return;
  picInService_ &= static_cast<uint8_t>(~(1u << irq));
  LookAgain();
}

void Cpu::Record(PortAccess::Kind kind, uint16_t port, uint8_t value) {
  trace_->push_back(PortAccess{kind, port, value, interruptsEnabled_});
}

}  // namespace kota::platform
