#include "platform/machine/Uart.h"

namespace kota::platform {

using namespace uart;

namespace {

// How often a hand-over asks a busy line for room for the byte the UART still holds.
constexpr int HandOverTransmitTries = 1 << 20;

uint8_t StatusBits(const ModemLines& lines) {
  return static_cast<uint8_t>((lines.cts ? MsrCts : 0) | (lines.dsr ? MsrDsr : 0) |
                              (lines.ri ? MsrRi : 0) | (lines.dcd ? MsrDcd : 0));
}

}  // namespace

uint8_t Uart::Read(uint16_t offset) {
  switch (offset & (Registers - 1)) {
    case Data:
      if (lcr_ & LcrDlab) return static_cast<uint8_t>(divisor_ & 0xFF);
      return TakeReceived();
    case InterruptEnable:
      if (lcr_ & LcrDlab) return static_cast<uint8_t>(divisor_ >> 8);
      return ier_;
    case InterruptId:
      return dataReady_ && (ier_ & IerReceivedData) ? IirReceivedData : IirNonePending;
    case LineControl:
      return lcr_;
    case ModemControl:
      return mcr_;
    case LineStatus:
      // A program that polls sees the line's next byte arrive without waiting for a delivery.
      if (!dataReady_) TakeFromLine();
      if (thrFull_) FlushTransmit();
      return static_cast<uint8_t>((dataReady_ ? LsrDataReady : 0) |
                                  (thrFull_ ? 0 : LsrTransmitEmpty | LsrIdle));
    case ModemStatus:
      return ReadModemStatus();
    default:
      return scr_;
  }
}

void Uart::Write(uint16_t offset, uint8_t value) {
  switch (offset & (Registers - 1)) {
    case Data:
      if (lcr_ & LcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
        return;
      }
      // A byte written over one still held replaces it, as on the real part.
      thr_ = value;
      thrFull_ = true;
      FlushTransmit();
      return;
    case InterruptEnable:
      if (lcr_ & LcrDlab) {
        divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
        return;
      }
      WriteInterruptEnable(value);
      return;
    case InterruptId:
      return;  // the FIFO control register of later parts; this one has no FIFO
    case LineControl:
      lcr_ = value;
      if (!(lcr_ & LcrDlab)) ReportFormat();
      return;
    case ModemControl:
      mcr_ = value & McrBits;
      interruptGate_ = (ier_ & IerReceivedData) && (mcr_ & McrOut2);
      if (line_ != nullptr) line_->SetModemControl(mcr_ & McrDtr, mcr_ & McrRts);
      LookAtWindow();
      return;
    case LineStatus:
    case ModemStatus:
      return;  // factory test registers
    default:
      scr_ = value;
      return;
  }
}

void Uart::Plug(Line* line) {
  line_ = line;
  LookAtWindow();
  if (line_ == nullptr) return;
  line_->Attach(bus_);
  line_->SetModemControl(mcr_ & McrDtr, mcr_ & McrRts);
  LookAtWindow();
  formatReported_ = false;
  ReportFormat();
  bus_.RaiseAttention();
}

Line* Uart::HandOver(std::vector<uint8_t>& received, std::vector<uint8_t>& unsent) {
  if (thrFull_ && line_ != nullptr) {
    // A line that has no room now has it soon; its other user would send after this byte.
    for (int tries = 0; tries < HandOverTransmitTries && !line_->TransmitReady(); ++tries) {
    }
    FlushTransmit();
    if (thrFull_) unsent.push_back(thr_);
  }
  thrFull_ = false;
  if (dataReady_) received.push_back(TakeReceived());
  if (ReplayPending()) received.insert(received.end(), replayWindow_.at, replayWindow_.end);
  replay_.clear();
  replayWindow_ = {};
  Line* line = line_;
  line_ = nullptr;
  LookAtWindow();
  return line;
}

void Uart::TakeBack(Line* line, std::span<const uint8_t> unread) {
  replay_.assign(unread.begin(), unread.end());
  replayWindow_ = {replay_.data(), replay_.data() + replay_.size()};
  Plug(line);
}

void Uart::FlushTransmit() {
  if (line_ == nullptr) {
    thrFull_ = false;
    bus_.Activity();
    return;
  }
  if (!line_->TransmitReady()) return;
  line_->Transmit(thr_);
  thrFull_ = false;
  bus_.Activity();
}

uint8_t Uart::ReadModemStatus() {
  const ModemLines now = line_ != nullptr ? line_->Status() : ModemLines{};
  const uint8_t bits = StatusBits(now);
  const uint8_t before = StatusBits(lastLines_);
  const uint8_t changed = bits ^ before;
  uint8_t deltas = 0;
  if (changed & MsrCts) deltas |= MsrDeltaCts;
  if (changed & MsrDsr) deltas |= MsrDeltaDsr;
  if (changed & MsrDcd) deltas |= MsrDeltaDcd;
  // Ring indicator reports only its trailing edge: the end of a ring.
  if ((before & MsrRi) && !(bits & MsrRi)) deltas |= MsrTrailingRi;
  lastLines_ = now;
  return bits | deltas;
}

void Uart::ReportFormat() {
  const uint8_t format = lcr_ & static_cast<uint8_t>(~LcrDlab);
  if (formatReported_ && divisor_ == reportedDivisor_ && format == reportedLcr_) return;
  reportedDivisor_ = divisor_;
  reportedLcr_ = format;
  formatReported_ = true;
  if (line_ != nullptr) line_->SetFormat(divisor_, format);
}

}  // namespace kota::platform
