#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/Clock.h"
#include "platform/lines/ByteQueue.h"
#include "platform/lines/HostLink.h"
#include "platform/lines/LineFactory.h"
#include "platform/lines/LinePace.h"
#include "platform/lines/ModemPrompt.h"
#include "platform/machine/Line.h"
#include "platform/machine/Uart.h"

namespace kota::platform {

// The modem's result codes, with the number each has after ATV0.
enum class ModemResult : uint8_t {
  Ok = 0,
  Connect = 1,
  NoCarrier = 3,
  Error = 4,
  Busy = 7,
  NoAnswer = 8,
};

// The built-in Hayes-compatible modem. Commands are read, echoed and answered on the program's
// thread inside Transmit; a dial hands the call to a HostLink, whose thread does the waiting.
// Its timing (the delay before a dial result, the answer timeout, the guard time of the +++
// escape) runs on the machine's clock, so it means the same in virtual time.
class Modem final : public Line {
 public:
  // Characters of one command line after "AT"; a longer line is answered with ERROR.
  static constexpr size_t CommandLineLimit = 255;
  // An informative line is cut to this many characters.
  static constexpr size_t NoteLimit = 72;
  // Echo and results waiting for the UART; the modem writes far less than this between reads.
  static constexpr size_t OutputQueueSize = 4096;
  // Received bytes taken from the link at once, so most reads touch nothing shared; large
  // enough that the UART's burst of interrupts seldom finds the window dry and the link's
  // queue and the clock are looked at once in thousands of bytes (bench_DownloadBench), small
  // enough to stay in the nearest cache and to add little to what a call holds when it drops.
  static constexpr size_t ReceiveCacheSize = 4 * 1024;
  static constexpr size_t RegisterCount = 256;
  // S-registers that the modem honours, with their factory values.
  static constexpr size_t EscapeRegister = 2;      // the escape character ('+'; above 127: off)
  static constexpr size_t GuardTimeRegister = 12;  // the escape guard time in 1/50 s
  static constexpr uint8_t DefaultEscape = '+';
  static constexpr uint8_t DefaultGuardTime = 50;
  static constexpr int EscapeLength = 3;

  enum class Mode : uint8_t {
    Command,        // not connected, reading commands
    Dialing,        // a dial is under way; its result is not reported yet
    Online,         // connected, passing data
    OnlineCommand,  // connected, but reading commands after the escape
  };

  Modem(const Clock& clock, ModemOptions options, HostDialer dialer);
  ~Modem() override;
  Modem(const Modem&) = delete;
  Modem& operator=(const Modem&) = delete;

  // The bytes taken from the link are the window, so the UART takes them without a call.
  bool Receive(uint8_t& byte) override {
    ReceiveWindow& w = ownWindow_;
    if (w.at != w.end) [[likely]] {
      byte = *w.at++;
      return true;
    }
    return ReceiveSlow(byte);
  }
  bool ReceivePending() override;
  bool TransmitReady() override;
  void Transmit(uint8_t byte) override;
  ModemLines Status() override;
  void SetModemControl(bool dtr, bool rts) override;
  void SetFormat(uint16_t divisor, uint8_t lineControl) override;

  Mode CurrentMode() const { return mode_; }

 private:
  enum class Parse : uint8_t { Idle, GotA, Line };

  bool ReceiveSlow(uint8_t& byte);
  // Fills the window from the link with what the line's pace has room for.
  size_t ReadPaced();
  // Advances the timed and asynchronous parts: dial results, the escape, a host that has gone.
  void Update();
  void CommandByte(uint8_t byte);
  void Execute(std::string_view line);
  void Dial(std::string_view dial);
  // Shows what the link has to ask or tell the user, once the dial's result would be due; true
  // while a question waits for the user's answer.
  bool TalkToUser();
  void AnswerByte(uint8_t byte);
  void TransmitOnline(uint8_t byte);
  void Report(ModemResult result);
  // An informative line before a result: why the call failed. Only with verbose results.
  void Note(std::string_view text);
  void Output(std::string_view text);
  void Reset();

  // The transitions between the modes, each the one place that makes it.
  // To Command: hangs up any link and reads commands afresh, reporting the result if any.
  void EnterCommandMode(std::optional<ModemResult> result);
  // To Online (a call answered, or ATO): CONNECT, then data passes; the escape starts over.
  void GoOnline();
  // To OnlineCommand (the escape was recognised): OK, and commands while the link stays up.
  void EscapeToCommands();
  // Destroys the hung-up links whose threads have stopped.
  void ReapFinishedLinks();
  void DropLink();
  double Since(double then) const;
  uint32_t Rate() const;
  double GuardSeconds() const;

  const Clock& clock_;
  ModemOptions options_;
  HostDialer dialer_;

  Mode mode_ = Mode::Command;
  std::unique_ptr<HostLink> link_;
  // The question of the call being dialled that the user is answering.
  ModemPrompt prompt_;
  // Links hung up whose threads have not stopped yet; destroyed once they have.
  std::vector<std::unique_ptr<HostLink>> retired_;
  double dialTime_ = 0;
  // Why the dial under way names no far end (DialProblem::None when it does).
  DialProblem dialProblem_ = DialProblem::None;
  double lastSent_ = 0;
  int escapeCount_ = 0;

  Parse parse_ = Parse::Idle;
  std::string line_;
  std::string lastLine_;
  bool lineTooLong_ = false;
  bool echo_ = true;
  bool quiet_ = false;
  bool verbose_ = true;
  std::array<uint8_t, RegisterCount> registers_{};

  bool dtr_ = false;
  uint16_t divisor_ = uart::ResetDivisor;
  // With the line's own speed, the pace of each direction of the call, set at its CONNECT. A
  // terminal that takes its bytes late is given what the line carried meanwhile, up to this
  // much of its time; one that sends late loses the time beyond a tick of the clock, as a
  // transmitter that waits does.
  static constexpr double ReceiveBacklogSeconds = 1.0;
  static constexpr double SendBacklogSeconds = TickSeconds;
  LinePace receivePace_{ReceiveBacklogSeconds};
  LinePace sendPace_{SendBacklogSeconds};

  ByteQueue output_{OutputQueueSize};
  // Bytes taken from the link; the part not yet received is the window.
  std::array<uint8_t, ReceiveCacheSize> cache_{};
};

}  // namespace kota::platform
