#include "platform/lines/QueuedLink.h"

#include "platform/base/Bus.h"

namespace kota::platform {

QueuedLink::QueuedLink(Bus* bus) : bus_(bus) {
  if (!wakeup_.Valid()) {
    SetState(State::Unreachable);
    finished_.store(true, std::memory_order_release);
  }
}

void QueuedLink::Join() {
  HangUp();
  if (thread_.joinable()) thread_.join();
}

void QueuedLink::HangUp() {
  stop_.store(true, std::memory_order_release);
  if (wakeup_.Valid()) wakeup_.Signal();
}

size_t QueuedLink::Read(std::span<uint8_t> out) {
  const size_t n = received_.Pop(out);
  if (n > 0 && received_.Room() >= RoomToResume && wantsRoom_.Claim()) wakeup_.Signal();
  return n;
}

size_t QueuedLink::Write(std::span<const uint8_t> bytes) {
  const size_t n = toSend_.Push(bytes);
  if (n > 0 && wantsBytes_.Claim()) wakeup_.Signal();
  return n;
}

void QueuedLink::Announce() {
  if (bus_ == nullptr) return;
  bus_->RaiseAttention();
  bus_->Wake();
}

void QueuedLink::Finish() {
  Announce();
  finished_.store(true, std::memory_order_release);
}

}  // namespace kota::platform
