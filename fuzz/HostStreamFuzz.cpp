// The host's byte stream into the whole terminal: start-up, the terminal loop, the screen
// emulation and the command packets, on a machine with a virtual clock. The first byte chooses
// whether a mouse is present and where a click lands after the stream; the rest is what the
// host sends. Every stream ends with the terminal idle, never with a crash, a hang or a "STOP".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Settings.h"
#include "core/StartUp.h"
#include "core/Terminal.h"
#include "core/TerminalLoop.h"
#include "fuzz/FuzzDirectory.h"
#include "platform/console/CommandInterpreter.h"
#include "platform/devices/TimeSources.h"
#include "platform/machine/Frontend.h"
#include "platform/machine/Line.h"
#include "platform/machine/Machine.h"
#include "tests/support/RunToHalt.h"
#include "tests/support/SendingLine.h"
#include "ui/Pointer.h"

namespace {

using namespace kota;

// The host: sends the stream, takes whatever the terminal answers.
class StreamLine final : public test::SendingLine {
 public:
  explicit StreamLine(std::string_view bytes) : SendingLine(Connected), bytes_(bytes) {}
  bool Receive(uint8_t& byte) override {
    if (at_ >= bytes_.size()) return false;
    byte = static_cast<uint8_t>(bytes_[at_++]);
    return true;
  }
  bool ReceivePending() override { return at_ < bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

// Lets virtual time pass whenever the program waits with nothing to do, so that waits on the
// clock end; after enough of them, and once the click has been given, the run is over.
class StreamFrontend final : public platform::Frontend {
 public:
  static constexpr int IdleRounds = 40;  // 20 s of virtual time: beyond every wait on the clock
  static constexpr uint64_t PollLimit = 5'000'000;

  StreamFrontend(platform::VirtualTimeSource& time, int clickX, int clickY)
      : time_(time), clickX_(clickX), clickY_(clickY) {}

  void OnPoll(platform::Machine& machine) override {
    if (++polls_ > PollLimit) std::abort();  // a wait that never ends
    if (!machine.Idle()) return;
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
  platform::VirtualTimeSource& time_;
  int clickX_, clickY_;
  int idle_ = 0;
  uint64_t polls_ = 0;
};

// Each run works in a folder of its own, since the stream may write in-band downloads.
kota::fuzz::FuzzDirectory Folder;

void Write(const char* name, const std::string& text) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Folder.Create("kota-hoststream", argc, argv);
  // The settings files exist already, so start-up only reads them.
  Folder.Enter();
  Write(SettingsFileName, FormatSettings(Settings{}));
  Write(DirectoryFileName, FormatDirectory(DefaultDirectory()));
  Folder.Leave();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Folder.Enter();
  const uint8_t choice = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  platform::VirtualTimeSource time;
  platform::RecordingInterpreter interpreter;
  StreamFrontend frontend(time, (choice & 0x3F) * 10, ((choice >> 6) & 3) * 150 + 20);
  platform::Machine machine(frontend, time, interpreter);
  machine.mouse.SetInstalled((choice & 1) != 0);
  StreamLine line(stream);
  machine.cpu.Plug(1, &line);
  int status = 0;
  {
    Terminal term(machine);
    status = test::RunToHalt([&] {
               StartUp(term);
               for (;;) {
                 InitPortAndScreen(term);
                 if (TerminalLoop(term) == Next::Quit) return;
               }
             }).value_or(0);
    if (status == PointerStopStatus) std::abort();  // an unbalanced hide or show
    if (term.textSpots.Count() > TextSpotCapacity || term.iconSpots.Count() > IconSpotCapacity) {
      std::abort();
    }
  }
  machine.cpu.Plug(1, nullptr);
  Folder.Leave();
  return 0;
}
