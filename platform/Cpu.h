#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Bus.h"
#include "platform/Uart.h"

namespace kota::platform {

// An interrupt vector's handler: what the operating system's get-vector and set-vector
// services read and replace.
struct InterruptHandler {
  void (*function)(void* context) = nullptr;
  void* context = nullptr;
  friend bool operator==(const InterruptHandler&, const InterruptHandler&) = default;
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

// The processor's side of the serial hardware: 8-bit port I/O reaching the four UARTs and the
// master interrupt controller, the interrupt vector table, and the interrupt flag.
//
// Interrupts are delivered cooperatively at service-call boundaries (Bus::Boundary): a UART
// with received data, its received-data interrupt enabled and OUT2 set, whose IRQ is unmasked
// while interrupts are enabled and no interrupt is in service, has its vector's handler run.
// One at a time, never nested; the IRQ stays in service until the end-of-interrupt command.
class Cpu {
 public:
  explicit Cpu(Bus& bus);
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);

  void DisableInterrupts();
  void EnableInterrupts();
  bool InterruptsEnabled() const { return interruptsEnabled_; }

  InterruptHandler GetVector(uint8_t vector) const { return vectors_[vector]; }
  void SetVector(uint8_t vector, InterruptHandler handler);

  // Plugs a line behind COM port 1..4 (nullptr unplugs).
  void Plug(int com, Line* line);
  Uart& UartAt(int com) { return uarts_[static_cast<size_t>(com - 1)]; }

  uint8_t PicMask() const { return picMask_; }
  bool InService(int irq) const { return (picInService_ >> irq) & 1; }
  uint64_t Deliveries() const { return deliveries_; }

  // Input polls give lines with timed work (a modem's dial result) a chance to raise attention.
  void PollLines();
  // Something received is waiting in a UART or on a line.
  bool ReceivePending();

  void SetTrace(std::vector<PortAccess>* trace) { trace_ = trace; }

 private:
  static void DeliverHook(void* self);
  void Deliver();

  Bus& bus_;
  std::array<Uart, ComPorts> uarts_;
  std::array<InterruptHandler, 256> vectors_{};
  bool interruptsEnabled_ = true;
  bool delivering_ = false;
  uint8_t picMask_ = 0xB8;  // IRQ 3, 4, 5 and 7 masked, as a PC starts
  uint8_t picInService_ = 0;
  uint64_t deliveries_ = 0;
  std::vector<PortAccess>* trace_ = nullptr;
};

}  // namespace kota::platform
