#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "platform/Cpu.h"

namespace kota {

// The interrupt-driven driver of one 8250-compatible UART: received bytes go from the
// receive interrupt into a 1152-byte ring, sending polls the transmitter (and CTS when flow
// control is on). Only one port is open at a time.
class SerialPort {
 public:
  static constexpr int BufferSize = 1152;
  // How long SendString waits for the transmitter, or for CTS with flow control on, before it
  // drops the rest of the string.
  static constexpr double SendTimeoutSeconds = 5.0;

  SerialPort(platform::Cpu& cpu, platform::Clock& clock) : cpu_(cpu), clock_(clock) {}
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void SetLine(uint16_t base, int32_t baud);
  void OpenPort(uint16_t base, int irq, int flowControl);
  void ClosePort();
  void SendString(std::string_view text);
  int16_t ReadByte();
  int16_t DataWaiting();
  int16_t CarrierDetect();
  void SetDtr(int level);

  // The receive interrupt handler, installed on the port's vector by OpenPort.
  static void ReceiveInterrupt(void* self);

  // For tests.
  uint16_t Head() const { return head_; }
  uint16_t Tail() const { return tail_; }
  bool IsOpen() const { return open_; }

 private:
  platform::Cpu& cpu_;
  platform::Clock& clock_;
  uint16_t base_ = 0x3F8;
  uint8_t vector_ = 12;
  uint8_t irqMask_ = 0xEF;
  uint8_t flowControl_ = 0;
  platform::InterruptHandler savedVector_{};
  uint16_t head_ = 0;
  uint16_t tail_ = 0;
  // Set by the handler when the ring is full: it has stopped taking bytes (received-data
  // interrupt off) until ReadByte makes room.
  bool receiveHeld_ = false;
  bool open_ = false;
  std::array<uint8_t, BufferSize> ReceiveBuffer{};
};

}  // namespace kota
