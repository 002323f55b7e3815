#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/machine/Uart.h"

namespace kota::platform {

// An interrupt vector's handler: what the operating system's get-vector and set-vector
// services read and replace.
struct ReceiveBurst;

struct InterruptHandler {
  void (*function)(void* context) = nullptr;
  void* context = nullptr;
  // Optional: the same handler run for several interrupts back to back (ReceiveBurst). It is
  // another way of running function, so it takes no part in telling handlers apart.
  size_t (*burst)(void* context, const ReceiveBurst& bytes) = nullptr;
  friend bool operator==(const InterruptHandler& a, const InterruptHandler& b) {
    return a.function == b.function && a.context == b.context;
  }
};

// The bytes that a run of receive interrupts, taken back to back from one UART, reads from its
// receive buffer register (port): first what the register holds, then the line's window behind
// it, each read moving the next byte in. A burst handler runs the handler's interrupts for up
// to count of them, each in the handler's own order (its read of the register, its store, its
// end of interrupt), and returns how many it ran; it stops early where the ordinary handler
// would do something else (a full ring), and the ordinary handler then takes that interrupt.
// This is what takes the per-interrupt call through the vector and the machine's look at the
// interrupts between two of them off the path of every received byte (the receive path's
// benchmark shows it): between handlers of one IRQ that stays the one to take nothing else can
// happen.
struct ReceiveBurst {
  uint16_t port = 0;
  uint8_t held = 0;                 // the register's byte: what the first read gives
  const uint8_t* window = nullptr;  // what the later reads give, in order
  size_t count = 0;                 // reads available: 1 + the window's bytes but the last
  uint8_t At(size_t i) const { return i == 0 ? held : window[i - 1]; }
};

// One entry of the optional log of port reads and writes.
struct PortAccess {
  enum class Kind : uint8_t { Read, Write };
  Kind kind = Kind::Read;
  uint16_t port = 0;
  uint8_t value = 0;
  bool interruptsEnabled = true;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

inline constexpr int ComPorts = 4;
inline constexpr std::array<uint16_t, ComPorts> ComBase = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr std::array<int, ComPorts> ComIrq = {4, 3, 4, 3};
inline constexpr uint16_t PicCommandPort = 0x20;
inline constexpr uint16_t PicMaskPort = 0x21;
inline constexpr uint8_t PicEndOfInterrupt = 0x20;
inline constexpr int IrqVectorBase = 8;  // master interrupt controller: vector = IRQ + 8
inline constexpr int Irqs = 8;           // lines of the master interrupt controller
inline constexpr int Vectors = 256;
inline constexpr uint8_t PicSpecificEoi = 0x60;  // OCW2 specific end of interrupt, | IRQ
inline constexpr uint8_t OpenBusValue = 0xFF;    // what a port with nothing behind it reads

// Every UART's registers lie below UartPortsEnd; UartOfBlock gives the COM port index (0..3)
// of each block of eight ports there, or -1.
inline constexpr uint16_t UartPortsEnd = 0x400;
inline constexpr auto UartOfBlock = [] {
  std::array<int8_t, UartPortsEnd / uart::Registers> table{};
  table.fill(-1);
  for (size_t i = 0; i < ComBase.size(); ++i)
    table[ComBase[i] / uart::Registers] = static_cast<int8_t>(i);
  return table;
}();

// The processor's side of the serial hardware: 8-bit port I/O reaching the four UARTs and the
// master interrupt controller, the interrupt vector table, and the interrupt flag.
//
// Interrupts are delivered cooperatively at service-call boundaries (Bus::Boundary): a UART
// with received data, its received-data interrupt enabled and OUT2 set, whose IRQ is unmasked
// while interrupts are enabled and no interrupt is in service, has its vector's handler run.
// One at a time, never nested; the IRQ stays in service until the end-of-interrupt command.
// An interrupt taken on an empty vector is simply ended. Several asserted IRQs are taken in
// priority order (the lowest number first).
class Cpu {
 public:
  // Handlers run by one delivery before the program gets to run again.
  static constexpr int DeliveryBatch = 256;

  explicit Cpu(Bus& bus);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Port I/O is on the path of every received byte (the handler's data read and end of
  // interrupt), so those two have an inline path for the handlers of a delivery without a log
  // (no interrupt can come in then, so the boundary of the access is nothing); everything else
  // goes through InSlow and OutSlow.
  uint8_t In(uint16_t port) {
    uint8_t value;
    if (InInline(port, value)) [[likely]]
      return value;
    return InSlow(port);
  }
  void Out(uint16_t port, uint8_t value) {
    if (port == PicCommandPort && value == PicEndOfInterrupt && fastEoi_) [[likely]] {
      // Non-specific end of interrupt: the highest-priority IRQ in service ends. In a handler
      // that is the one IRQ in service, if any (interrupts never nest).
      picInService_ = 0;
      return;
    }
    OutSlow(port, value);
  }

  // The boundary of a service of the processor's own (see DisableInterrupts).
  void Boundary() { bus_.Boundary(); }
  void DisableInterrupts() {
    // An interrupt already pending gets in before the flag is cleared.
    bus_.Boundary();
    interruptsEnabled_ = false;
  }
  void EnableInterrupts() {
    if (interruptsEnabled_) {
      bus_.Boundary();
      return;
    }
    interruptsEnabled_ = true;
    if (asserting_ != 0) [[unlikely]]
      LookIfDeliverable();
  }
  bool InterruptsEnabled() const { return interruptsEnabled_; }

  InterruptHandler GetVector(uint8_t vector) const { return vectors_[vector]; }
  void SetVector(uint8_t vector, InterruptHandler handler);

  // Plugs a line behind COM port 1..4 (nullptr unplugs); another port number is ignored.
  // The program reaches a UART's registers through In and Out, which keep the interrupt
  // controller up to date; UartAt is for looking at its state.
  void Plug(int com, Line* line);
  // COM port 1..4.
  Uart& UartAt(int com) { return uarts_[static_cast<size_t>(com - 1)]; }

  // Whether the program has closed COM port com (1..4) while leaving its line up: a line is
  // plugged, DTR is raised, and the received-data interrupt is off at the UART and masked at
  // the interrupt controller — the state in which a program hands the port to another one.
  bool PortClosedWithLineUp(int com) const;
  // The line of COM port com is handed over to a user outside the program and given back
  // (Uart::HandOver and Uart::TakeBack); nullptr when the port has none.
  Line* HandOver(int com, std::vector<uint8_t>& received, std::vector<uint8_t>& unsent);
  void TakeBack(int com, Line* line, std::span<const uint8_t> unread);

  uint8_t PicMask() const { return picMask_; }
  bool InService(int irq) const { return (picInService_ >> irq) & 1; }
  uint64_t Deliveries() const { return deliveries_; }

  // Input polls give lines with timed work (a modem's dial result) a chance to raise attention.
  void PollLines();
  // Something received is waiting in a UART or on a line.
  bool ReceivePending();

  // Logs every port read and write to trace (nullptr stops the log).
  void SetTrace(std::vector<PortAccess>* trace) {
    trace_ = trace;
    learnedPort_ = fastPort_ = NoPort;
    fastEoi_ = false;
  }

 private:
  // The fast paths, reached through CpuFastPath (machine/FastPaths.h) by the driver alone.
  friend struct CpuFastPath;
  // In's inline path alone, for a handler that keeps its own common case free of calls: true
  // with the value when the read is the one of the receive buffer register whose UART asserts
  // its interrupt in this delivery (fastPort_) and has the line's next byte at hand, which moves
  // in, so that the UART goes on asserting; false, having done nothing, when the read needs In
  // itself.
  bool InInline(uint16_t port, uint8_t& value) {
    if (port != fastPort_) return false;
    return fastUart_->ReadAndRefill(value);
  }
  // The flag of DisableInterrupts alone, for a driver that has just passed a Boundary: a short
  // critical section that calls no service lets no interrupt in, whatever the flag, so a driver
  // may run one as a Boundary alone while interrupts are enabled, and needs the flag only where
  // the section writes to a port or runs with interrupts already disabled.
  void ClearInterruptFlag() { interruptsEnabled_ = false; }
  // Out of a value to a UART's interrupt enable register, doing what Out does for it without
  // Out's look at which register it is: the driver holds and resumes a full ring so, every
  // ResumeRoom bytes of a line that outruns the program (bench_DownloadBench). Any other port,
  // or one with its DLAB set or a log kept, goes through Out itself.
  void OutInterruptEnable(uint16_t port, uint8_t value);
  static void DeliverHook(void* self);
  void Deliver();
  using BurstFunction = size_t (*)(void* context, const ReceiveBurst& bytes);
  // Runs the handler's burst form on the UART of the inline read, for at most the rest of the
  // batch (looked handlers counted, this one among them); the interrupts it ran, 0 when it could
  // run none (no inline read, a dry window, a full ring).
  [[gnu::noinline]] size_t RunBurst(BurstFunction burst, void* context, int looked);
  // No port: a port number that In never takes its inline path for.
  static constexpr uint32_t NoPort = 0x10000;

  [[gnu::noinline]] uint8_t InSlow(uint16_t port);
  [[gnu::noinline]] void OutSlow(uint16_t port, uint8_t value);
  // The receive buffer register of COM port index com (DLAB clear) has been read and gave value:
  // the line's next byte moves into it, as it does as soon as the register is free.
  [[gnu::noinline]] uint8_t MoveInFromLine(size_t com, uint8_t value);
  // A byte has moved into the receive register of u, whose bit is bit.
  void NoteAsserting(const Uart& u, uint8_t bit) {
    if (u.InterruptAsserted()) {
      SetAsserting(asserting_ | bit);
      if (!delivering_) bus_.RaiseAttention();
    } else {
      SetAsserting(asserting_ & ~bit);
    }
  }
  // The UARTs that assert their interrupt lines. A running delivery looks at the interrupts
  // again after the handler when they change.
  void SetAsserting(unsigned value) {
    const auto asserting = static_cast<uint8_t>(value);
    if (asserting == asserting_) return;
    asserting_ = asserting;
    if (delivering_) Relook();
  }
  // Something that decides which IRQ to take, or whether the inline read applies, has changed
  // during a delivery: it looks again after the handler.
  void Relook() {
    relook_ = true;
    fastPort_ = NoPort;
  }
  // The inline read for the next handlers of this delivery, if it applies.
  void ArmFastPort() {
    const bool applies = trace_ == nullptr && learnedPort_ != NoPort &&
                         (asserting_ & fastBit_) != 0 && fastUart_->InterruptAsserted();
    fastPort_ = applies ? learnedPort_ : NoPort;
  }
  uint8_t ReadPort(uint16_t port);
  uint8_t ReadOther(uint16_t port);
  void WritePort(uint16_t port, uint8_t value);
  void RefillAll();
  // A line's window may have moved (a port has changed its modem control or its line).
  void LookAtWindows();
  // Notes whether the UART of COM port index com (0..3) asserts its interrupt line.
  void Track(size_t com) {
    const uint8_t bit = static_cast<uint8_t>(1u << com);
    SetAsserting(uarts_[com].InterruptAsserted() ? asserting_ | bit : asserting_ & ~bit);
  }
  // The IRQs that asserting UARTs request.
  uint8_t Requests() const;
  void LookIfDeliverable();
  // The IRQ to take now, or -1.
  int Deliverable(uint8_t skip) const;
  void EndOfInterrupt(uint8_t command);
  // A change may have made an interrupt deliverable, or another one the one to take: the next
  // boundary looks, or the running delivery after its handler.
  void LookAgain() {
    if (!delivering_) {
      bus_.RaiseAttention();
    } else {
      Relook();
    }
  }
  void Record(PortAccess::Kind kind, uint16_t port, uint8_t value);

  Bus& bus_;
  std::array<Uart, ComPorts> uarts_;
  std::array<InterruptHandler, Vectors> vectors_{};
  bool interruptsEnabled_ = true;
  bool delivering_ = false;
  // Set while delivering by every change that may make another IRQ the one to take (mask,
  // vectors, asserting lines, ends of interrupt other than the handler's own).
  bool relook_ = false;
  uint8_t picMask_ = 0xB8;  // IRQ 3, 4, 5 and 7 masked, as a PC starts
  uint8_t picInService_ = 0;
  uint8_t asserting_ = 0;  // bit per COM port index
  // Bit per COM port index: the UARTs that Uart::NeedsRefill, as of the last look at the windows
  // or a held transmit byte since; the others are not refilled.
  uint8_t refill_ = 0;
  uint64_t deliveries_ = 0;
  std::vector<PortAccess>* trace_ = nullptr;
  // The receive buffer register last read through InSlow while no log was kept (setting its
  // DLAB or a log forgets it). During a delivery without a log fastPort_ is that port while its
  // UART asserts its interrupt, so that handlers read it inline, and NoPort otherwise; every
  // change that may end that (Relook) sets it back to NoPort until the delivery looks again.
  // fastEoi_ lets the end of interrupt inline during a delivery without a log.
  uint32_t learnedPort_ = NoPort;
  uint32_t fastPort_ = NoPort;
  bool fastEoi_ = false;
  Uart* fastUart_ = nullptr;
  size_t fastCom_ = 0;
  uint8_t fastBit_ = 0;
};

}  // namespace kota::platform
