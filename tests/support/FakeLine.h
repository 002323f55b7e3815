#pragma once
// A scriptable line for tests: a queue of bytes the far end has sent, a record of what the
// UART transmitted, and modem status and transmit room that the test sets.

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Bus.h"
#include "platform/machine/Line.h"
#include "tests/support/SendingLine.h"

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
    ++receivedCount;
    if (onReceive) onReceive(receivedCount);
    return true;
  }
  bool ReceivePending() override { return !received.empty(); }
  bool TransmitReady() override { return transmitReady; }
  void Transmit(uint8_t byte) override {
    sent.push_back(static_cast<char>(byte));
    if (onTransmit) onTransmit(byte);
  }
  platform::ModemLines Status() override {
    ++statusReads;
    return lines;
  }
  void SetModemControl(bool dtr, bool rts) override {
    if (this->dtr && !dtr) ++dtrDrops;
    this->dtr = dtr;
    this->rts = rts;
    ++modemControlCalls;
    if (onModemControl) onModemControl(dtr);
  }
  void SetFormat(uint16_t divisor, uint8_t lineControl) override {
    formats.push_back({divisor, lineControl});
    this->divisor = divisor;
  }

  std::string_view Transmitted() const { return sent; }
  // What the terminal has sent since the last call.
  std::string TakeSent() { return std::exchange(sent, {}); }
  platform::Bus* AttachedBus() const { return bus_; }

  struct Format {
    uint16_t divisor = 0;
    uint8_t lineControl = 0;
    friend bool operator==(const Format&, const Format&) = default;
  };

  // Carrier, CTS and DSR on: a modem with a call up.
  static constexpr platform::ModemLines Connected = SendingLine::Connected;

  std::deque<uint8_t> received;  // sent by the far end, not yet taken by the UART
  std::string sent;              // transmitted by the UART
  std::vector<Format> formats;
  platform::ModemLines lines{};
  bool transmitReady = true;
  bool dtr = false;
  bool rts = false;
  uint16_t divisor = 0;
  int modemControlCalls = 0;
  int dtrDrops = 0;  // times DTR went from high to low: a modem would have hung up
  int statusReads = 0;
  uint64_t receivedCount = 0;
  // Run as each byte is taken by the UART (with the count so far) and as each is transmitted.
  std::function<void(uint64_t)> onReceive;
  std::function<void(uint8_t)> onTransmit;
  // Called with DTR at every write of the modem control register (a modem that follows it).
  std::function<void(bool)> onModemControl;
};

}  // namespace kota::test
