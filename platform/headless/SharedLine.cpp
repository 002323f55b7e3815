#include "platform/headless/SharedLine.h"

#include "platform/machine/FastPaths.h"

namespace kota::platform {

namespace {
// Room for what a session usually sends, so recording does not reallocate byte by byte.
constexpr size_t SentReserve = 64 * 1024;
}  // namespace

SharedLine::SharedLine(Line& far, bool realTime) : far_(far), realTime_(realTime) {
  for (int i = 0; i < ComPorts; ++i) {
    ports_[static_cast<size_t>(i)].owner_ = this;
    ports_[static_cast<size_t>(i)].com_ = i + 1;
    ports_[static_cast<size_t>(i)].ReceiveNothing();
  }
  sent_.reserve(SentReserve);
}

SharedLine::SharedLine(ScriptLine& far) : SharedLine(static_cast<Line&>(far), false) {
  script_ = &far;
}

void SharedLine::Attach(Bus& bus) {
  if (attached_) return;
  attached_ = true;
  far_.Attach(bus);
}

bool SharedLine::ReceiveFromFar(uint8_t& byte) {
  if (!far_.Receive(byte)) return false;
  if (realTime_) lastTraffic_ = std::chrono::steady_clock::now();
  return true;
}

void SharedLine::Transmit(uint8_t byte) {
  sent_.push_back(static_cast<char>(byte));
  if (realTime_) lastTraffic_ = std::chrono::steady_clock::now();
  far_.Transmit(byte);
}

void SharedLine::SetModemControl(int com, bool dtr, bool rts) {
  if (dtr && com != receiving_) {
    if (receiving_ != 0) ports_[static_cast<size_t>(receiving_ - 1)].ReceiveNothing();
    receiving_ = com;
    ports_[static_cast<size_t>(com - 1)].ReceiveThrough(&LineFastPath::Window(far_));
  }
  // A port the terminal does not use has no say over the far end's lines.
  if (com == receiving_) far_.SetModemControl(dtr, rts);
}

}  // namespace kota::platform
