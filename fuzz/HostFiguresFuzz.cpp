// kota-host's figures file with arbitrary text: every text gives figures the statistics panel
// can show (no count below zero, the days online at least one), and what the host writes back
// after counting a call reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzDirectory.h"
#include "tools/kota-host/Figures.h"

namespace {

kota::fuzz::FuzzDirectory directory;

void Check(bool condition) {
  if (!condition) std::abort();
}

bool Same(const kota::host::Figures& a, const kota::host::Figures& b) {
  return a.firstDay == b.firstDay && a.today == b.today && a.calls == b.calls &&
         a.callsToday == b.callsToday && a.downloads == b.downloads &&
         a.downloadsToday == b.downloadsToday && a.uploads == b.uploads &&
         a.uploadsToday == b.uploadsToday;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  directory.Create("kota-host-figures-fuzz", argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kota::host;
  directory.Enter();
  // The first byte moves today about a few days, so that rolling over is reached too.
  const int64_t today = 20000 + (size > 0 ? data[0] % 8 : 0);
  {
    std::ofstream out("figures", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  FigureBook book("figures", today);
  for (const int32_t c : book.Counters(today)) Check(c >= 0);
  Check(book.Counters(today)[10] >= 1);
  book.Add(FigureBook::Count::Call, today);
  const FigureBook again("figures", today);
  Check(Same(again.Current(), book.Current()));
  directory.Leave();
  return 0;
}
