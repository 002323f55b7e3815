#include "platform/machine/Cpu.h"

#include <algorithm>
#include <bit>

#include "platform/base/ScopeExit.h"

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

uint8_t Cpu::InSlow(uint16_t port) {
  bus_.Boundary();
  const uint8_t value = ReadPort(port);
  if (trace_ != nullptr) [[unlikely]]
    Record(PortAccess::Kind::Read, port, value);
  return value;
}

void Cpu::OutSlow(uint16_t port, uint8_t value) {
  bus_.Boundary();
  if (trace_ != nullptr) [[unlikely]]
    Record(PortAccess::Kind::Write, port, value);
  if (port == PicCommandPort && value == PicEndOfInterrupt && picInService_ != 0) {
    // Non-specific end of interrupt: the highest-priority IRQ in service ends.
    picInService_ &= static_cast<uint8_t>(picInService_ - 1);
    LookAgain();
    return;
  }
  WritePort(port, value);
}

void Cpu::OutInterruptEnable(uint16_t port, uint8_t value) {
  const int com = port < UartPortsEnd ? UartOfBlock[port / uart::Registers] : -1;
  if (com < 0 || (port & (uart::Registers - 1)) != uart::InterruptEnable || trace_ != nullptr)
      [[unlikely]] {
    Out(port, value);
    return;
  }
  bus_.Boundary();
  const auto i = static_cast<size_t>(com);
  if (uarts_[i].LineControlRegister() & uart::LcrDlab) [[unlikely]] {
    WritePort(port, value);
    return;
  }
  uarts_[i].WriteInterruptEnable(value);
  Track(i);
  LookAgain();
}

uint8_t Cpu::ReadPort(uint16_t port) {
  if (port < UartPortsEnd) [[likely]] {
    const int com = UartOfBlock[port / uart::Registers];
    if (com >= 0 && (port & (uart::Registers - 1)) == uart::Data) [[likely]] {
      const auto i = static_cast<size_t>(com);
      if (!(uarts_[i].LineControlRegister() & uart::LcrDlab)) [[likely]] {
        if (trace_ == nullptr && port != learnedPort_) {
          // Another port: the inline read of this delivery, if any, was for the one before.
          learnedPort_ = port;
          fastPort_ = NoPort;
          fastUart_ = &uarts_[i];
          fastCom_ = i;
          fastBit_ = static_cast<uint8_t>(1u << i);
        }
        return MoveInFromLine(i, uarts_[i].TakeReceived());
      }
    }
  }
  return ReadOther(port);
}

uint8_t Cpu::MoveInFromLine(size_t com, uint8_t value) {
  Uart& u = uarts_[com];
  const auto bit = static_cast<uint8_t>(1u << com);
  if (u.TakeFromLine()) {
    NoteAsserting(u, bit);
  } else {
    SetAsserting(asserting_ & ~bit);
  }
  return value;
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
      // A held transmit byte goes on at a later refill.
      if (uarts_[static_cast<size_t>(com)].TransmitHeld())
        refill_ |= static_cast<uint8_t>(1u << com);
      // With DLAB set the receive buffer register's port reaches the divisor latch instead.
      if (offset == uart::LineControl && (value & uart::LcrDlab) &&
          fastUart_ == &uarts_[static_cast<size_t>(com)])
        learnedPort_ = fastPort_ = NoPort;
      // Raising DTR may hand a line shared by several ports to this one.
      if (offset == uart::ModemControl) LookAtWindows();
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
  LookAtWindows();
  Track(i);
}

bool Cpu::PortClosedWithLineUp(int com) const {
  if (com < 1 || com > ComPorts) return false;
  const size_t i = static_cast<size_t>(com - 1);
  const Uart& u = uarts_[i];
  return u.PluggedLine() != nullptr && (u.ModemControlRegister() & uart::McrDtr) &&
         !(u.InterruptEnableRegister() & uart::IerReceivedData) && ((picMask_ >> ComIrq[i]) & 1);
}

Line* Cpu::HandOver(int com, std::vector<uint8_t>& received, std::vector<uint8_t>& unsent) {
  if (com < 1 || com > ComPorts) return nullptr;
  bus_.Boundary();
  const size_t i = static_cast<size_t>(com - 1);
  Line* line = uarts_[i].HandOver(received, unsent);
  LookAtWindows();
  Track(i);
  return line;
}

void Cpu::TakeBack(int com, Line* line, std::span<const uint8_t> unread) {
  if (com < 1 || com > ComPorts) return;
  const size_t i = static_cast<size_t>(com - 1);
  uarts_[i].TakeBack(line, unread);
  LookAtWindows();
  Track(i);
}

void Cpu::LookAtWindows() {
  refill_ = 0;
  for (size_t i = 0; i < uarts_.size(); ++i) {
    uarts_[i].LookAtWindow();
    if (uarts_[i].NeedsRefill()) refill_ |= static_cast<uint8_t>(1u << i);
  }
}

void Cpu::PollLines() {
  for (Uart& u : uarts_) {
    Line* line = u.PluggedLine();
    if (line == nullptr) continue;
    // A full receive register takes nothing more from its line; asking again would keep the
    // machine looking at data nobody takes.
    if (u.TransmitHeld() || (!u.DataReady() && (u.ReplayPending() || line->ReceivePending()))) {
      bus_.RaiseAttention();
      return;
    }
  }
}

bool Cpu::ReceivePending() {
  for (Uart& u : uarts_) {
    if (u.DataReady() || u.ReplayPending()) return true;
    Line* line = u.PluggedLine();
    if (line != nullptr && line->ReceivePending()) return true;
  }
  return false;
}

inline void Cpu::RefillAll() {
  for (uint8_t left = refill_; left != 0; left &= static_cast<uint8_t>(left - 1)) {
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
  // An interrupt is taken only while interrupts are enabled and none is in service.
  if (!interruptsEnabled_ || picInService_ != 0) return;

  // Each handler runs with interrupts disabled, and returning from it enables them again. As
  // nothing runs between two handlers but this loop, the flag stays clear for the whole
  // delivery and is set again at its end, even if a handler is left by a halt of the machine.
  // The deliveries are counted as one piece of activity.
  uint64_t delivered = 0;
  const ScopeExit leave([this, &delivered] {
    interruptsEnabled_ = true;
    delivering_ = false;
    fastPort_ = NoPort;
    fastEoi_ = false;
    if (delivered != 0) {
      deliveries_ += delivered;
      bus_.Activity();
    }
  });
  delivering_ = true;
  interruptsEnabled_ = false;
  fastEoi_ = trace_ == nullptr;

  uint8_t ended = 0;  // IRQs on empty vectors, not taken again by this delivery
  int looked = 0;     // Deliverable() asked, up to DeliveryBatch times
  while (picInService_ == 0) {
    auto pending = static_cast<uint8_t>(Requests() & ~picMask_ & ~ended);
    if (pending == 0) break;
    if (looked == DeliveryBatch) {
      // Let the program run; the next service call goes on delivering.
      bus_.RaiseAttention();
      break;
    }
    ++looked;
    const int irq = std::countr_zero(pending);
    const auto bit = static_cast<uint8_t>(1u << irq);
    const InterruptHandler& slot = vectors_[static_cast<size_t>(IrqVectorBase + irq)];
    if (slot.function == nullptr) {
      ended |= bit;
      continue;
    }
    // Received bytes come one interrupt after another from the same UART: the same IRQ is
    // taken again for as long as it stays the one to take, without the look at all of them.
    // It stays so while the handler ends its interrupt and changes nothing that decides which
    // IRQ to take (the asserting lines, the mask, the vectors: Relook).
    const auto function = slot.function;
    void* const context = slot.context;
    // The burst form, while nothing else is pending and the handler's read is the inline one.
    // A window that has run dry leaves the next interrupt to the ordinary path, whose read asks
    // the line for more; the burst goes on if that has filled the window again, and otherwise
    // leaves the rest of this run to the ordinary path, so that a line without a window costs it
    // nothing but a second look after the first handler. A line that refills its window a piece
    // at a time (the modem) so stays on the burst (bench_DownloadBench, over the modem).
    auto burst = pending == bit ? slot.burst : nullptr;
    bool dry = false;  // the burst could run none, and the ordinary handler took one since
    relook_ = false;
    ArmFastPort();
    do {
      if (burst != nullptr) {
        const size_t ran = RunBurst(burst, context, looked);
        if (ran == 0) {
          if (dry) burst = nullptr;
          dry = true;
        } else {
          dry = false;
          // As after ran handlers that each read, stored and ended their interrupt; this run
          // was counted in looked already.
          delivered += ran;
          looked += static_cast<int>(ran) - 1;
          if (looked == DeliveryBatch) break;
          ++looked;
          continue;
        }
      }
      picInService_ = bit;
      function(context);
      ++delivered;
      // A handler that enabled interrupts has them disabled again by its return and the next
      // interrupt.
      if (interruptsEnabled_) [[unlikely]]
        interruptsEnabled_ = false;
      if (picInService_ != 0 || relook_ || looked == DeliveryBatch) break;
      ++looked;
    } while (true);
  }
}

size_t Cpu::RunBurst(BurstFunction burst, void* context, int looked) {
  if (fastPort_ == NoPort) return 0;
  // The rest of the batch, as far as the window goes without running dry.
  const size_t allowed = static_cast<size_t>(DeliveryBatch - looked) + 1;
  const size_t reads = std::min(fastUart_->BurstReads(), allowed);
  if (reads == 0) return 0;
  const size_t ran =
      burst(context, ReceiveBurst{static_cast<uint16_t>(fastPort_), fastUart_->ReceiveRegister(),
                                  fastUart_->WindowBytes(), reads});
  if (ran != 0) fastUart_->EndBurst(ran);
  return ran;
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
