#include "platform/lines/QueuedLink.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/base/Bus.h"

namespace kota::platform {

namespace {

// The thread never sleeps longer than this without looking at its flags again; a wake-up is
// never needed to make progress, this only bounds the cost of one that went astray.
constexpr int SafetyPollMilliseconds = 250;
// How long the thread looks for room again before it sleeps, when it waits for the program to
// take bytes: a program taking a stream frees room within microseconds, sooner than a sleep and
// its wake-up take, so both sides keep moving (bench_DownloadBench, over the modem); a program
// that does not read costs this once.
constexpr auto RoomSpin = std::chrono::microseconds(200);

}  // namespace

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

bool QueuedLink::WaitForRoom() {
  const auto until = std::chrono::steady_clock::now() + RoomSpin;
  while (received_.Room() < RoomToResume) {
    if (Stopped() || std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

bool QueuedLink::Sleep(int fd, short events, bool blockedOnRoom) {
  const bool nothingToSend = toSend_.Empty();
  if (blockedOnRoom) wantsRoom_.Arm();
  if (nothingToSend) wantsBytes_.Arm();
  if ((blockedOnRoom && received_.Room() >= RoomToResume) || (nothingToSend && !toSend_.Empty())) {
    wantsRoom_.Disarm();
    wantsBytes_.Disarm();
    return true;
  }
  pollfd fds[2] = {{events != 0 ? fd : -1, events, 0}, {wakeup_.Fd(), POLLIN, 0}};
  const bool fine = poll(fds, 2, SafetyPollMilliseconds) >= 0 || errno == EINTR;
  wantsRoom_.Disarm();
  wantsBytes_.Disarm();
  if (fds[1].revents != 0) wakeup_.Drain();
  return fine;
}

}  // namespace kota::platform
