#pragma once
// A line that hands its bytes to its UART through its receive window, as the script line and
// the modem do, so that the UART and the interrupt controller take their inline paths; all of
// them at once, or a piece at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base/Bus.h"
#include "platform/machine/Line.h"
#include "tests/support/SendingLine.h"

namespace kota::test {

class WindowLine final : public SendingLine {
 public:
  explicit WindowLine(platform::ModemLines lines = {}) : SendingLine(lines) {}

  // Bytes from the far end, received in order after those not yet taken.
  void Send(std::string_view bytes) {
    std::string next(ownWindow_.at, limit_);
    next += bytes;
    data_ = std::move(next);
    const auto* begin = reinterpret_cast<const uint8_t*>(data_.data());
    ownWindow_.at = begin;
    limit_ = begin + data_.size();
    Show();
    if (bus_ != nullptr) bus_->RaiseAttention();
  }
  // From now on the window shows at most piece bytes at a time, and Receive moves the next
  // piece in when it has run dry, as the modem takes its link's bytes (0: all of them).
  void ShowInPieces(size_t piece) {
    piece_ = piece;
    Show();
  }
  size_t Unread() const { return static_cast<size_t>(limit_ - ownWindow_.at); }

  bool Receive(uint8_t& byte) override {
    if (ownWindow_.at == limit_) return false;
    byte = *ownWindow_.at++;
    Show();
    return true;
  }
  bool ReceivePending() override { return Unread() != 0; }

 private:
  void Show() {
    ownWindow_.end = piece_ != 0 && Unread() > piece_ ? ownWindow_.at + piece_ : limit_;
  }

  std::string data_;
  const uint8_t* limit_ = nullptr;  // the end of the bytes not yet taken
  size_t piece_ = 0;
};

}  // namespace kota::test
