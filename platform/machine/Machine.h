#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/base/Bus.h"
#include "platform/devices/Clock.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/devices/MusicMacro.h"
#include "platform/devices/Speaker.h"
#include "platform/display/Display.h"
#include "platform/display/GraphicsMacro.h"
#include "platform/display/Overlays.h"
#include "platform/machine/Cpu.h"
#include "platform/machine/Frontend.h"

namespace kota::platform {

// The operating system's command interpreter (console/CommandInterpreter.h).
class CommandInterpreter;

// The emulated PC: every service the system uses, shared by all frontends.
class Machine {
 public:
  Machine(Frontend& frontend, TimeSource& time, CommandInterpreter& interpreter);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Bus bus;
  Cpu cpu;
  Speaker speaker;
  Display display;
  // What the frontends show over the picture: the user's look back at what scrolled away, and
  // a question of their own.
  Overlays overlays;
  Keyboard keyboard;
  MouseDriver mouse;
  Clock clock;
  GraphicsMacro graphicsMacro;
  MusicMacro musicMacro;
  CommandInterpreter& interpreter;
  Frontend& frontend;

  // Idle accounting, kept by the bus on every input poll. The program is quiet when it has
  // polled its inputs QuietPolls times in a row without any activity (drawing, sound, sending,
  // a delivered interrupt, a key or mouse change taken). It is idle when it is quiet and
  // nothing is waiting for it (a key, a mouse change, received data) — or when it has stayed
  // quiet for StuckPolls polls with something waiting that it does not take (a dialog that
  // leaves received data in the buffer, a wait on the clock with keys typed ahead).
  static constexpr uint32_t QuietPolls = Bus::QuietPolls;
  static constexpr uint32_t StuckPolls = 4096;
  // Lines with timed work of their own (a modem's dial result) are looked at on every poll of a
  // quiet program, and on every BusyLinePolls-th poll of a busy one; a line that receives a byte
  // raises attention by itself.
  static constexpr uint32_t BusyLinePolls = Bus::MaxBusyPollInterval;
  bool Quiet() const { return bus.Quiet(); }
  bool Idle();
  uint32_t QuietPollCount() const { return bus.QuietPollCount(); }
  // Starts the count again (a frontend that has just given new input).
  void ResetQuiet() { bus.ResetQuiet(); }

  // The frontend's OnPoll runs on every poll of a quiet program and, while the program is busy,
  // on every polls-th poll (rounded down to a power of two, at most BusyLinePolls); 0 leaves
  // busy polls to the machine alone. Every poll until a frontend says otherwise.
  void SetBusyPollInterval(uint32_t polls);

  // The system registers what must happen when the program is asked to end. The handler runs
  // on the program's thread, from within whatever poll the program is in, so it may ask the
  // user there and then. It either ends the program in order (capture written, download
  // closed, port closed) and answers true, so the machine is powered off; or it answers false,
  // and the program goes on where it was. For QuitReason::Signal it always ends.
  void SetQuitHandler(std::function<bool(QuitReason)> handler) {
    quitHandler_ = std::move(handler);
  }
  bool RunQuitHandler(QuitReason reason) { return quitHandler_ ? quitHandler_(reason) : true; }

  // Program thread (the frontend): the user closed the window. Answered at the program's next
  // poll that reaches the frontend: the handler runs, and on true the machine powers off with
  // status 0. A close while the handler is still asking about the last one is dropped.
  void RequestClose() {
    closeRequested_ = true;
    requested_.store(true, std::memory_order_release);
  }
  // Any thread: the system asks the program to end (a signal). Answered at the next such poll,
  // a close's question open or not: the handler ends the program in order, and the machine
  // powers off with the status given.
  void RequestEnd(int status) {
    endStatus_.store(status, std::memory_order_relaxed);
    endRequested_.store(true, std::memory_order_release);
    requested_.store(true, std::memory_order_release);
  }

  // While set (not -1), every wake-up of the frontend (Bus::Wake, from a line's thread) also
  // writes 1 to this eventfd, so a loop that waits in poll() for a started program wakes for
  // the lines too. Its owner keeps it open for as long as the machine's lines run.
  void SetWakeDescriptor(int fd) { wakeFd_.store(fd, std::memory_order_release); }

  // Stops the program at once with a message (the unbalanced pointer's "STOP").
  [[noreturn]] void Stop(std::string_view message, int status);

 private:
  static void PollHook(void* self);
  static void WakeHook(void* self);
  void OnPoll();
  void AnswerRequests();
  [[noreturn]] void PowerOff(QuitReason reason, int status);

  uint32_t pollsSinceLines_ = 0;     // busy polls since the lines were last looked at
  bool frontendOnBusyPolls_ = true;  // the frontend's OnPoll runs on busy polls too
  std::function<bool(QuitReason)> quitHandler_;
  std::atomic<bool> requested_{false};  // a close or an end waits to be answered
  std::atomic<bool> endRequested_{false};
  std::atomic<int> endStatus_{0};
  bool closeRequested_ = false;
  bool answeringClose_ = false;  // the handler is asking about a close
  bool ending_ = false;          // the handler is ending the program for a signal
  std::atomic<int> wakeFd_{-1};
};

}  // namespace kota::platform
