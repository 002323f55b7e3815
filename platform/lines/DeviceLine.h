#pragma once
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/lines/ByteQueue.h"
#include "platform/lines/PollWakeup.h"
#include "platform/machine/Line.h"

namespace kota::platform {

struct DeviceSpeed {
  speed_t code = B9600;
  uint32_t bitsPerSecond = 9600;
};

// The standard speed nearest to what a UART divisor asks for (uart::BitsPerSecond).
DeviceSpeed SpeedForDivisor(uint16_t divisor);
// Word length, stop bits and parity of a UART line control register, applied to settings.
void ApplyLineControl(termios& settings, uint8_t lineControl);
// The modem status lines of a device's TIOCM_* bits.
ModemLines ModemLinesFromDevice(int bits);

// A real serial device (or a pseudo-terminal) through termios, in raw mode. A thread of its
// own moves bytes between the device and two bounded queues and refreshes the modem status
// lines every few milliseconds, so Status() costs no system call. When the receive queue is
// full the thread stops reading and holds RTS low, so the device's own buffer and its flow
// control keep the rest; nothing is lost. A device that cannot report modem lines (a
// pseudo-terminal) reports carrier, DSR and clear-to-send on until it goes away.
class DeviceLine final : public Line {
 public:
  static constexpr size_t ReceiveQueueSize = 64 * 1024;
  static constexpr size_t TransmitQueueSize = 4 * 1024;
  static constexpr int RefreshMilliseconds = 5;

  // Nullptr with a reason in error when path cannot be opened as a serial device.
  static std::unique_ptr<DeviceLine> Open(std::string_view path, std::string& error);
  ~DeviceLine() override;
  DeviceLine(const DeviceLine&) = delete;
  DeviceLine& operator=(const DeviceLine&) = delete;

  void Attach(Bus& bus) override;
  bool Receive(uint8_t& byte) override;
  bool ReceivePending() override { return !received_.Empty(); }
  bool TransmitReady() override { return toSend_.Room() > 0; }
  void Transmit(uint8_t byte) override;
  ModemLines Status() override;
  void SetModemControl(bool dtr, bool rts) override;
  void SetFormat(uint16_t divisor, uint8_t lineControl) override;

  bool HasModemLines() const { return modemLines_; }
  // The speed the device was last set to.
  uint32_t BitsPerSecond() const { return speed_.bitsPerSecond; }

 private:
  DeviceLine(int fd, bool modemLines);
  void Run();
  void RefreshModemLines();
  void ApplyModemControl(bool holdRts);
  void Announce();

  const int fd_;
  const bool modemLines_;
  std::atomic<Bus*> announceTo_{nullptr};  // the bus, for the thread
  std::atomic<bool> stop_{false};
  std::atomic<bool> gone_{false};    // the device reported an error or hang-up
  std::atomic<uint8_t> status_{0};   // uart::Msr* bits as last read
  std::atomic<uint8_t> control_{0};  // uart::McrDtr / McrRts as the UART wants them
  int appliedControl_ = -1;          // thread only: what the device has now
  ByteQueue received_{ReceiveQueueSize};
  ByteQueue toSend_{TransmitQueueSize};
  PollWakeup wakeup_;
  PollWakeup::Reason wantsRoom_;
  PollWakeup::Reason wantsBytes_;
  // Program thread: the format the device has now.
  DeviceSpeed speed_{};
  uint8_t format_ = 0;
  bool formatSet_ = false;
  bool breakOn_ = false;
  std::thread thread_;
};

}  // namespace kota::platform
