// icons.kot as the terminal reads it: the input is the library file, and "icon" packets name
// each of its records (and a name it lacks) at places and in modes the records' own bytes pick,
// with hot keys and labels.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/IconRecord.h"
#include "fuzz/FuzzDirectory.h"
#include "protocol/CommandDispatcher.h"
#include "protocol/CommandTable.h"
#include "protocol/Icons.h"
#include "terminal/Terminal.h"
#include "tests/peer/HostPacket.h"
#include "tests/support/TestMachine.h"
#include "ui/Pointer.h"

namespace {

// Records beyond this many are read by the search but not each named in a packet.
constexpr size_t NamedRecords = 48;

using kota::testpeer::Word;

std::string IconPacket(std::string_view name, int x, int y, int mode, std::string_view rest) {
  std::string p(1, static_cast<char>(kota::code::Icon));
  std::string field(name.substr(0, kota::icon::NameLength));
  field.resize(kota::icon::NameLength, ' ');
  return p + field + Word(x) + Word(y) + Word(mode) + std::string(rest);
}

}  // namespace

static kota::fuzz::FuzzDirectory Directory;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Directory.Create("kota-iconlibrary-fuzz", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Directory.Enter();
  {
    std::ofstream out(kota::IconLibraryFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // One machine for the whole run, a fresh graphics screen and terminal for each input.
  static kota::test::TestMachine tm;
  kota::Terminal term(tm.machine);
  kota::LoadCommandTable(term);
  tm.machine.display.GraphicsMode();
  term.mousePresent = tm.machine.mouse.Reset() == -1;
  kota::ShowPointer(term);

  const size_t records = size / kota::icon::RecordBytes;
  for (size_t i = 0; i < records && i < NamedRecords; ++i) {
    const uint8_t* r = data + i * kota::icon::RecordBytes;
    const kota::icon::RecordView record(r, kota::icon::RecordBytes);
    // Places near and past the limits, both modes, with and without key and label.
    const int x = (r[20] | (r[21] << 8)) % 700 - 30;
    const int y = (r[22] | (r[23] << 8)) % 540 - 30;
    const std::string_view rest = (r[24] & 1) ? std::string_view("kLabel text") : "";
    kota::DispatchCommand(term, IconPacket(kota::icon::RecordName(record), x, y, r[25] & 1, rest));
  }
  kota::DispatchCommand(term, IconPacket("NOT THERE", 600, 440, 0, "x"));
  if (term.pointerCount != (term.mousePresent ? 1 : 0)) std::abort();
  Directory.Leave();
  return 0;
}
