#include "platform/machine/Machine.h"

#include <unistd.h>
#include <algorithm>

#include <bit>
#include <cstdio>

#include "platform/base/ScopeExit.h"

namespace kota::platform {

Machine::Machine(Frontend& frontend, TimeSource& time, CommandInterpreter& interpreter)
    : cpu(bus),
      speaker(bus),
      display(bus, speaker),
      keyboard(bus),
      mouse(bus, ScreenWidth, ScreenHeight),
      clock(bus, time),
      graphicsMacro(display),
      musicMacro(speaker),
      interpreter(interpreter),
      frontend(frontend) {
  // The Cpu registers its own delivery of interrupts on the bus when it is constructed.
  bus.SetPollHook(&Machine::PollHook, this);
  bus.SetWakeHook(&Machine::WakeHook, this);
}

void Machine::PollHook(void* self) {
  static_cast<Machine*>(self)->OnPoll();
}

void Machine::WakeHook(void* self) {
  Machine& machine = *static_cast<Machine*>(self);
  machine.frontend.Wake();
  const int fd = machine.wakeFd_.load(std::memory_order_acquire);
  if (fd >= 0) {
    const uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
  }
}

void Machine::SetBusyPollInterval(uint32_t polls) {
  frontendOnBusyPolls_ = polls != 0;
  // A power of two divides BusyLinePolls, so the lines are looked at on the same polls
  // whatever the frontend asks.
  const uint32_t interval =
      polls == 0 ? BusyLinePolls : std::bit_floor(std::min(polls, BusyLinePolls));
  bus.SetBusyPollInterval(interval);
}

void Machine::OnPoll() {
  if (requested_.load(std::memory_order_acquire)) [[unlikely]]
    AnswerRequests();
  if (Quiet()) {
    pollsSinceLines_ = 0;
    cpu.PollLines();
    frontend.OnPoll(*this);
    return;
  }
  // A program drawing what it receives polls its inputs every few bytes; asking every line
  // then would cost more than the bytes. The bus runs this hook on every interval-th busy poll.
  pollsSinceLines_ += bus.BusyPollInterval();
  if (pollsSinceLines_ >= BusyLinePolls) {
    pollsSinceLines_ = 0;
    cpu.PollLines();
  }
  if (frontendOnBusyPolls_) frontend.OnPoll(*this);
}

void Machine::AnswerRequests() {
  requested_.store(false, std::memory_order_relaxed);
  if (endRequested_.exchange(false, std::memory_order_acq_rel)) {
    // A second signal while the program ends for the first has nothing more to ask for.
    if (ending_) return;
    ending_ = true;
    RunQuitHandler(QuitReason::Signal);
    PowerOff(QuitReason::Signal, endStatus_.load(std::memory_order_relaxed));
  }
  if (!closeRequested_) return;
  closeRequested_ = false;
  if (answeringClose_ || ending_) return;
  answeringClose_ = true;
  // A close pressed again while the question was open was answered by it.
  const ScopeExit answered([this] {
    answeringClose_ = false;
    closeRequested_ = false;
  });
  if (RunQuitHandler(QuitReason::Close)) PowerOff(QuitReason::Close, 0);
}

void Machine::PowerOff(QuitReason reason, int status) {
  frontend.OnPowerOff(reason);
  throw MachineHalt{status};
}

bool Machine::Idle() {
  // A close or an end waiting to be answered is input not yet taken.
  if (!Quiet() || requested_.load(std::memory_order_relaxed)) return false;
  if (QuietPollCount() >= StuckPolls) return true;
  return keyboard.Empty() && !mouse.ChangePending() && !cpu.ReceivePending();
}

void Machine::Stop(std::string_view message, int status) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  throw MachineHalt{status};
}

}  // namespace kota::platform
