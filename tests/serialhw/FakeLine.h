#pragma once
// A scriptable line for tests: a queue of bytes the far end has sent, a log of what the UART
// transmitted, and modem status and transmit room that the test sets.

#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "platform/Bus.h"
#include "platform/Line.h"

namespace kota::test {

class FakeLine final : public platform::Line {
 public:
  // Bytes from the far end, received in order after those queued before. Raises attention on
  // the bus once attached, as a line with its own thread would.
  void Send(std::string_view bytes) {
    for (char c : bytes) received.push_back(static_cast<uint8_t>(c));
    if (bus_ != nullptr) bus_->RaiseAttention();
  }
  void SendByte(uint8_t byte) {
    received.push_back(byte);
    if (bus_ != nullptr) bus_->RaiseAttention();
  }

  bool Receive(uint8_t& byte) override {
    if (received.empty()) return false;
    byte = received.front();
    received.pop_front();
    return true;
  }
  bool ReceivePending() override { return !received.empty(); }
  bool TransmitReady() override { return transmitReady; }
  void Transmit(uint8_t byte) override { transmitted.push_back(byte); }
  platform::ModemLines Status() override {
    ++statusReads;
    return lines;
  }
  void SetModemControl(bool dtr, bool rts) override {
    this->dtr = dtr;
    this->rts = rts;
    ++modemControlCalls;
  }
  void SetFormat(uint16_t divisor, uint8_t lineControl) override {
    formats.push_back({divisor, lineControl});
  }

  std::string_view Transmitted() const {
    return {reinterpret_cast<const char*>(transmitted.data()), transmitted.size()};
  }
  platform::Bus* AttachedBus() const { return bus_; }

  struct Format {
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    friend bool operator==(const Format&, const Format&) = default;
  };

  std::deque<uint8_t> received;
  std::vector<uint8_t> transmitted;
  std::vector<Format> formats;
  platform::ModemLines lines{};
  bool transmitReady = true;
  bool dtr = false;
  bool rts = false;
  int modemControlCalls = 0;
  int statusReads = 0;
};

}  // namespace kota::test
