#include "platform/Machine.h"

#include <cstdio>
#include <limits>

namespace kota::platform {

Machine::Machine(Frontend& frontend, TimeSource& time, CommandInterpreter& interpreter)
    : cpu(bus),
      speaker(bus),
      display(bus, speaker),
      keyboard(bus),
      mouse(bus),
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
  static_cast<Machine*>(self)->frontend.Wake();
}

void Machine::OnPoll() {
  const uint64_t activity = bus.ActivityCount();
  if (activity != lastActivity_) {
    lastActivity_ = activity;
    quietPolls_ = 0;
  } else if (quietPolls_ < std::numeric_limits<uint32_t>::max()) {
    ++quietPolls_;
  }
  // A program drawing what it receives polls its inputs every few bytes; asking every line
  // then would cost more than the bytes.
  if (Quiet() || ++pollsSinceLines_ >= BusyLinePolls) {
    pollsSinceLines_ = 0;
    cpu.PollLines();
  }
  frontend.OnPoll(*this);
}

bool Machine::Idle() {
  if (!Quiet()) return false;
  if (quietPolls_ >= StuckPolls) return true;
  return keyboard.Empty() && !mouse.ChangePending() && !cpu.ReceivePending();
}

void Machine::Stop(std::string_view message, int status) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  throw MachineHalt{status};
}

}  // namespace kota::platform
