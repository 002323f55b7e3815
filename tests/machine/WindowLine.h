#pragma once
// A line that hands every byte to its UART through its receive window, as the script line and
// the modem do, so that the UART and the interrupt controller take their inline paths.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Bus.h"
#include "platform/machine/Line.h"
#include "tests/support/SendingLine.h"

namespace kota::test {

class WindowLine final : public SendingLine {
 public:
  // Bytes from the far end, received in order after those not yet taken.
  void Send(std::string_view bytes) {
    std::string next(ownWindow_.at, ownWindow_.end);
    next += bytes;
    data_ = std::move(next);
    const auto* begin = reinterpret_cast<const uint8_t*>(data_.data());
    ownWindow_.at = begin;
    ownWindow_.end = begin + data_.size();
    if (bus_ != nullptr) bus_->RaiseAttention();
  }
  size_t Unread() const { return static_cast<size_t>(ownWindow_.end - ownWindow_.at); }

  // Everything goes through the window.
  bool Receive(uint8_t&) override { return false; }
  bool ReceivePending() override { return Unread() != 0; }

 private:
  std::string data_;
};

}  // namespace kota::test
