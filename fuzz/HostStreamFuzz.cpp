// The host's byte stream into the whole terminal: start-up, the terminal loop, the screen
// emulation, the command packets and the dialogs they open, on a machine with a virtual clock.
// The first byte chooses whether a mouse is present and where a click lands after the stream;
// the rest is what the host sends, with the user's keys and clicks mixed in: byte 0xFE starts
// one (see UserInput), and 0xFE 0xFE is a 0xFE from the host. The keys reach the menus too: the
// directory and its editor, the dialer (the host's bytes then being the modem's lines), the
// configuration and the transfer menus. Every stream ends with the terminal idle, never with a
// crash, a hang or a "STOP".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "core/Settings.h"
#include "fuzz/FuzzDirectory.h"
#include "platform/console/CommandInterpreter.h"
#include "platform/devices/Keyboard.h"
#include "platform/devices/MouseDriver.h"
#include "platform/devices/TimeSources.h"
#include "platform/display/Geometry.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Line.h"
#include "platform/machine/Machine.h"
#include "terminal/StartUp.h"
#include "terminal/Terminal.h"
#include "terminal/TerminalLoop.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/SendingLine.h"
#include "ui/Pointer.h"

namespace {

using namespace kota;

constexpr uint8_t InputMark = 0xFE;

// What the user does between two parts of the host's stream, from the byte after the mark:
//  below 0x80: that character typed;
//  0x80..0xBF: an extended key of the table below;
//  0xC0..0xFD: a press at the position given by the next two bytes, of the buttons of the low
//              two bits, held for a moment (bit 3: past the markers' one second) and released.
struct UserInput {
  enum class Kind : uint8_t { None, Key, Press } kind = Kind::None;
  platform::Key key{};
  int x = 0, y = 0;
  uint16_t buttons = 0;
  int heldRounds = 0;  // idle rounds the press is held, half a second of virtual time each
};

constexpr uint8_t ExtendedKeys[] = {
    platform::scan::Up,   platform::scan::Down, platform::scan::Left,     platform::scan::Right,
    platform::scan::Home, platform::scan::End,  platform::scan::Insert,   platform::scan::Delete,
    platform::scan::F1,   platform::scan::PgDn, platform::scan::CtrlLeft, platform::scan::CtrlRight,
    platform::scan::AltX, platform::scan::AltE, platform::scan::AltB,     platform::scan::AltH};
constexpr uint16_t PressButtons[] = {platform::LeftButton, platform::RightButton,
                                     platform::MiddleButton,
                                     platform::LeftButton | platform::RightButton};

// The host: sends the stream up to the next user input, then waits until that input has been
// given; takes whatever the terminal answers.
class StreamLine final : public test::SendingLine {
 public:
  explicit StreamLine(std::string_view bytes) : SendingLine(Connected), bytes_(bytes) {}
  bool Receive(uint8_t& byte) override {
    if (!Ready()) return false;
    byte = static_cast<uint8_t>(bytes_[at_++]);
    if (byte == InputMark) ++at_;  // a doubled mark is one host byte
    return true;
  }
  bool ReceivePending() override { return Ready(); }

  // The user's next input, once the host has sent everything before it; None otherwise.
  UserInput TakeInput() {
    UserInput input;
    if (at_ >= bytes_.size() || Byte(at_) != InputMark || Byte(at_ + 1) == InputMark) {
      return input;
    }
    const uint8_t op = Byte(at_ + 1);
    at_ += 2;
    if (op < 0x80) {
      input.kind = UserInput::Kind::Key;
      input.key = platform::Key::Char(op == 0 ? '\r' : op);
    } else if (op < 0xC0) {
      input.kind = UserInput::Kind::Key;
      input.key = platform::Key::Scan(ExtendedKeys[op % std::size(ExtendedKeys)]);
    } else {
      input.kind = UserInput::Kind::Press;
      input.x = Byte(at_) * platform::ScreenWidth / 256;
      input.y = Byte(at_ + 1) * platform::ScreenHeight / 256;
      at_ = std::min(at_ + 2, bytes_.size());
      input.buttons = PressButtons[op & 3];
      input.heldRounds = (op & 8) ? 3 : 0;
    }
    return input;
  }

 private:
  uint8_t Byte(size_t i) const { return i < bytes_.size() ? static_cast<uint8_t>(bytes_[i]) : 0; }
  // A byte of the host is next (not a user input, not the end).
  bool Ready() const {
    return at_ < bytes_.size() && (Byte(at_) != InputMark || Byte(at_ + 1) == InputMark);
  }

  std::string_view bytes_;
  size_t at_ = 0;
};

// Lets virtual time pass whenever the program waits with nothing to do, so that waits on the
// clock end; after enough of them, and once the click has been given, the run is over.
class StreamFrontend final : public platform::Frontend {
 public:
  static constexpr int IdleRounds = 40;  // 20 s of virtual time: beyond every wait on the clock
  static constexpr uint64_t PollLimit = 5'000'000;

  StreamFrontend(platform::VirtualTimeSource& time, StreamLine& line, int clickX, int clickY)
      : time_(time), line_(line), clickX_(clickX), clickY_(clickY) {}

  void OnPoll(platform::Machine& machine) override {
    if (++polls_ > PollLimit) std::abort();  // a wait that never ends
    if (!machine.Idle()) return;
    if (GiveInput(machine)) {
      machine.ResetQuiet();
      return;
    }
    ++idle_;
    if (idle_ == IdleRounds / 2) {
      machine.mouse.MoveTo(clickX_, clickY_);
      machine.mouse.SetButtons(platform::LeftButton);
    } else if (idle_ == IdleRounds / 2 + 1) {
      machine.mouse.SetButtons(0);
      machine.keyboard.Push(platform::Key::Char('\r'));
    } else if (idle_ >= IdleRounds) {
      throw platform::MachineHalt{0};
    }
    machine.ResetQuiet();
    time_.Advance(0.5);
  }

 private:
  // The user's input that is due, one step at each idle poll: a key, or a press that is held
  // (time passing) and then released. False when there is none.
  bool GiveInput(platform::Machine& machine) {
    if (held_.kind == UserInput::Kind::Press) {
      if (held_.heldRounds-- > 0) {
        time_.Advance(0.5);
      } else {
        machine.mouse.SetButtons(0);
        held_ = UserInput{};
      }
      return true;
    }
    const UserInput input = line_.TakeInput();
    switch (input.kind) {
      case UserInput::Kind::None:
        return false;
      case UserInput::Kind::Key:
        machine.keyboard.Push(input.key);
        return true;
      case UserInput::Kind::Press:
        machine.mouse.MoveTo(input.x, input.y);
        machine.mouse.SetButtons(input.buttons);
        held_ = input;
        return true;
    }
    return false;
  }

  platform::VirtualTimeSource& time_;
  StreamLine& line_;
  UserInput held_;
  int clickX_, clickY_;
  int idle_ = 0;
  uint64_t polls_ = 0;
};

// Each run works in a folder of its own, since the stream may write in-band downloads.
kota::fuzz::FuzzDirectory Folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Folder.Create("kota-hoststream", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Folder.Enter();
  // Every run starts from the same folder: the menus rewrite the settings files, and downloads
  // and capture leave files behind. The settings files exist, so start-up only reads them.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
  kota::fuzz::WriteFile(SettingsFileName, FormatSettings(Settings{}));
  kota::fuzz::WriteFile(DirectoryFileName, FormatDirectory(DefaultDirectory()));
  const uint8_t choice = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::VirtualTimeSource time;
  platform::RecordingInterpreter interpreter;
  StreamLine line(stream);
  StreamFrontend frontend(time, line, (choice & 0x3F) * 10, ((choice >> 6) & 3) * 150 + 20);
  platform::Machine machine(frontend, time, interpreter);
  machine.mouse.SetInstalled((choice & 1) != 0);
  machine.cpu.Plug(1, &line);
  int status = 0;
  {
    Terminal term(machine);
    status = test::RunToHalt([&] { RunTerminal(term); }).value_or(0);
    if (status == PointerStopStatus) std::abort();  // an unbalanced hide or show
    if (term.textSpots.Count() > TextSpotCapacity || term.iconSpots.Count() > IconSpotCapacity) {
      std::abort();
    }
  }
  machine.cpu.Plug(1, nullptr);
  Folder.Leave();
  return 0;
}
