// The host's byte stream through the packet collector and the dispatcher, every command
// included: drawing, text, macro strings, icons, in-band downloads, the background pump, and
// the dialogs of the list box, the yes/no prompt and the statistics panel.
//
// The first byte chooses how the rest is taken: as the terminal loop takes it, as the
// background pump takes it during an open download, or as the text of one "draw" or "play"
// packet. The run happens in a directory of its own that holds a small icon library; files the
// host creates there are removed after each input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/IconRecord.h"
#include "fuzz/FuzzDirectory.h"
#include "platform/machine/Line.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/CommandTable.h"
#include "protocol/Icons.h"
#include "protocol/InbandDownload.h"
#include "protocol/PacketCollector.h"
#include "terminal/Terminal.h"
#include "tests/support/HostTerminal.h"
#include "tests/support/SendingLine.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace {

namespace fs = std::filesystem;

class FuzzLine final : public kota::test::SendingLine {
 public:
  FuzzLine() : SendingLine(Connected) {}
  std::deque<uint8_t> incoming;
  bool Receive(uint8_t& b) override {
    if (incoming.empty()) return false;
    b = incoming.front();
    incoming.pop_front();
    return true;
  }
  bool ReceivePending() override { return !incoming.empty(); }
  void Send(const uint8_t* data, size_t size) {
    incoming.insert(incoming.end(), data, data + size);
    if (bus_ != nullptr) bus_->RaiseAttention();
  }
};

kota::fuzz::FuzzDirectory Directory;

void WriteIconLibrary() {
  std::ofstream out(kota::IconLibraryFileName, std::ios::binary);
  std::vector<uint8_t> pixels(kota::icon::Side * kota::icon::Side);
  const char* names[] = {"A", "HOME", "TWELVECHARSX"};
  for (int i = 0; i < 3; ++i) {
    for (size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<uint8_t>((p * (i + 3)) % 16);
    std::array<uint8_t, kota::icon::RecordBytes> record{};
    kota::icon::EncodeRecord(names[i], kota::icon::Side, kota::icon::Side, pixels, record);
    out.write(reinterpret_cast<const char*>(record.data()), record.size());
  }
}

void RemoveHostFiles() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(Directory.Path(), ec)) {
    if (entry.path().filename() != kota::IconLibraryFileName) fs::remove_all(entry.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Directory.Create("kota-hostpacket-fuzz", argc, argv);
  Directory.Enter();
  WriteIconLibrary();
  Directory.Leave();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Directory.Enter();
  const uint8_t mode = data[0] % 4;
  ++data;
  --size;

  // One machine for the whole run (making its display is most of an input's cost), brought
  // back to a fresh graphics screen for each input; the terminal is new every time.
  static kota::test::TestMachine tm;
  tm.machine.graphicsMacro.Reset();
  tm.machine.keyboard.Clear();
  FuzzLine line;
  kota::Terminal term(tm.machine);
  kota::test::ConnectHostTerminal(tm, term, line, 2400);
  // Time passes while the collector waits for the rest of a packet; a dialog that a packet
  // opens is answered with Enter.
  tm.onIdle = [](kota::test::TestMachine& m) {
    m.Advance(0.5);
    if (m.machine.keyboard.Empty()) m.PressKey(kota::platform::Key::Char('\r'));
  };

  try {
    if (mode == 2 || mode == 3) {
      std::string packet(1, static_cast<char>(mode == 2 ? kota::code::Draw : kota::code::Play));
      packet.append(reinterpret_cast<const char*>(data), size);
      kota::DispatchCommand(term, packet);
    } else {
      line.Send(data, size);
      if (mode == 1) {
        const std::string vhdr = std::string("\x24\x40\x00\x00\x00\x10\x00", 7) + "PUMP.BIN";
        kota::DispatchCommand(term, vhdr);
      }
      int quietRounds = 0;
      while (quietRounds < 4) {
        if (mode == 1 && term.download.size != 0) {
          term.BackgroundPump();
        } else if (term.serial.DataWaiting()) {
          if (term.serial.ReadByte() == 1) kota::CollectPacket(term, kota::CollectMode::Full);
        }
        if (!term.serial.DataWaiting() && line.incoming.empty()) {
          ++quietRounds;
          (void)tm.machine.clock.Now();
        } else {
          quietRounds = 0;
        }
      }
    }
  } catch (const kota::platform::MachineHalt&) {
    // A stop of the program (an unbalanced pointer) is a finding.
    std::abort();
  }
  if (term.pointerCount != (term.mousePresent ? 1 : 0)) std::abort();

  kota::CloseInbandDownload(term);
  term.serial.ClosePort();
  tm.machine.cpu.Plug(1, nullptr);
  RemoveHostFiles();
  Directory.Leave();
  return 0;
}
