// The dialer against whatever the modem answers: the input is the modem's output, in parts
// split at byte 0xFF, each part sent once the dial command has gone out and the dialer has
// settled. Escape ends the dial when the parts run out (any key would, but a modem that has
// turned to the user takes the others as answers). Every dial ends, never with a crash or a
// hang; the login is armed only after a line that reports a connection.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Settings.h"
#include "fuzz/FuzzDirectory.h"
#include "menus/Dialer.h"
#include "platform/console/CommandInterpreter.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Machine.h"
#include "terminal/StartUp.h"
#include "terminal/Terminal.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/SendingLine.h"

namespace {

using namespace kota;

constexpr uint8_t PartEnd = 0xFF;

// The modem: a part of its output goes out only after the dial command's CR and the dialer's
// settling time, so the dialer reads it as its result rather than draining it.
class ModemOutput final : public test::SendingLine {
 public:
  ModemOutput(std::string_view bytes, platform::VirtualTimeSource& time)
      : SendingLine(platform::ModemLines{.dcd = false, .cts = true, .dsr = true, .ri = false}),
        bytes_(bytes),
        time_(time) {}
  void Transmit(uint8_t byte) override {
    if (byte == '\r') commandAt_ = time_.SecondsSinceMidnight(), released_ = false;
  }
  bool Receive(uint8_t& byte) override {
    if (!released_ || at_ >= bytes_.size()) return false;
    byte = static_cast<uint8_t>(bytes_[at_++]);
    if (byte == PartEnd) {
      released_ = false;
      return false;
    }
    return true;
  }
  bool ReceivePending() override { return released_ && at_ < bytes_.size(); }

  // At an idle moment: the next part goes out once the dialer has settled after its command.
  // False when there is nothing more to send.
  bool Release() {
    if (at_ >= bytes_.size()) return false;
    if (!released_ && commandAt_ >= 0 &&
        time_.SecondsSinceMidnight() - commandAt_ > DialSettleSeconds + DrainLimitSeconds) {
      released_ = true;
    }
    return true;
  }

 private:
  std::string_view bytes_;
  platform::VirtualTimeSource& time_;
  size_t at_ = 0;
  double commandAt_ = -1;
  bool released_ = false;
};

class DialFrontend final : public platform::Frontend {
 public:
  static constexpr uint64_t PollLimit = 20'000'000;
  static constexpr int IdleRoundsAfterEnd = 8;

  DialFrontend(platform::VirtualTimeSource& time, ModemOutput& modem)
      : time_(time), modem_(modem) {}
  void OnPoll(platform::Machine& machine) override {
    if (++polls_ > PollLimit) std::abort();  // a dial that never ends
    if (!machine.Idle()) return;
    if (!modem_.Release() && ++idleAfterEnd_ == IdleRoundsAfterEnd) {
      machine.keyboard.Push(platform::Key::Char(27));
    }
    if (idleAfterEnd_ > IdleRoundsAfterEnd * 4) throw platform::MachineHalt{9};
    machine.ResetQuiet();
    time_.Advance(0.5);
  }

 private:
  platform::VirtualTimeSource& time_;
  ModemOutput& modem_;
  int idleAfterEnd_ = 0;
  uint64_t polls_ = 0;
};

kota::fuzz::FuzzDirectory Folder;

// The entry dialled: a name, a number, the rate, a user number and a password.
constexpr std::string_view Entry =
    "Loopback Host                 127.0.0.1:2323      2400      1234 SECRET  ";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Folder.Create("kota-dialer", argc, argv);
  Folder.Enter();
  kota::fuzz::WriteFile(SettingsFileName, FormatSettings(Settings{}));
  kota::fuzz::WriteFile(DirectoryFileName, std::string(Entry) + "\r\n");
  Folder.Leave();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder.Enter();
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  platform::VirtualTimeSource time;
  platform::RecordingInterpreter interpreter;
  ModemOutput modem(output, time);
  DialFrontend frontend(time, modem);
  platform::Machine machine(frontend, time, interpreter);
  machine.cpu.Plug(1, &modem);
  {
    Terminal term(machine);
    DialEnd end = DialEnd::MainMenu;
    const std::optional<int> halt = test::RunToHalt([&] {
      StartUp(term);
      InitPortAndScreen(term);
      end = Dialer(term, 1);
    });
    if (halt.has_value()) std::abort();  // the dial outlived its input and the key after it
    if (end != DialEnd::TerminalLoop) std::abort();
    // The dialer reads a line without its line feeds, and a line may go on in the next part: a
    // connection is reported by CONNECT among what is left without them and the part ends.
    std::string lines(output);
    std::erase(lines, '\n');
    std::erase(lines, static_cast<char>(PartEnd));
    const bool connectSeen = lines.find(ConnectText) != std::string::npos;
    if (!term.loginUserNumber.empty() && !connectSeen) std::abort();
  }
  machine.cpu.Plug(1, nullptr);
  Folder.Leave();
  return 0;
}
