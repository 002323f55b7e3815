// Load: a download and a flood of text through the built-in modem from a loopback host, the
// whole terminal run as kota-headless. Nothing is lost, and the terminal's peak resident size
// stays bounded whatever the amount (the same bound for the short and the long form).
#include <gtest/gtest.h>

#include <string>

#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

constexpr int BlockLength = 4096;
constexpr long PeakLimitKb = 96 * 1024;
constexpr double TimeLimitSeconds = 1800;

struct Download {
  uint64_t bytes;
  bool listOpen;  // a host list box waits unanswered from the first block to the end
};

void RunDownload(const Download& d) {
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([&](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    call.Send(DownloadHeader(d.bytes, BlockLength, "SOAK.BIN"));
    DownloadBlocks blocks(d.bytes, BlockLength, 1);
    call.Send(blocks.Next());
    // The list box opens behind the first block, and the rest comes while it waits.
    if (d.listOpen) {
      call.Send(host::Packet(code::NewListBox, host::Words({50, 1}) + "Soak") +
                host::Packet(code::AddListBox, "waiting") + host::Packet(code::SelectListBox, ""));
    }
    while (!blocks.Done() && call.Send(blocks.Next())) {
    }
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "load.kts", DialScript(host.DialString()));
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "load.kts"}, TimeLimitSeconds);
  uint64_t size = 0;
  const uint64_t same = MatchingPrefix(dir.path() / "SOAK.BIN", 1, size);
  Figure("download %s%llu MiB through the modem: %llu bytes lost, %.1f MB/s, peak %ld KiB",
         d.listOpen ? "with a list box open, " : "", static_cast<unsigned long long>(d.bytes / MiB),
         static_cast<unsigned long long>(d.bytes - same), d.bytes / 1e6 / r.seconds, r.peakKb);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(size, d.bytes);
  EXPECT_EQ(same, d.bytes);
  EXPECT_TRUE(PeakWithin(r.peakKb, PeakLimitKb)) << r.peakKb;
  own.ExpectWhole(dir.path());
}

TEST(SoakLoad, ADownloadThroughTheModemArrivesWhole) {
  RunDownload({Scaled(8 * MiB, GiB), false});
}

TEST(SoakLoad, ADownloadWithAListBoxOpenArrivesWhole) {
  RunDownload({Scaled(4 * MiB, GiB), true});
}

// Lines of text, numbered, each in its own colour: the capture file holds every one of them in
// order.
TEST(SoakLoad, AFloodOfTextIsShownAndCapturedWhole) {
  const uint64_t bytes = Scaled(8 * MiB, GiB);
  constexpr size_t LineLength = 64;
  const uint64_t lines = bytes / LineLength;
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([&](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    std::string chunk;
    for (uint64_t n = 0; n < lines; ++n) {
      char line[LineLength + 16];
      std::snprintf(line, sizeof line, "%012llu the quick brown fox jumps over the lazy dog %06u",
                    static_cast<unsigned long long>(n), static_cast<unsigned>(n % 999999));
      chunk.append(line, LineLength - 2);
      chunk += "\r\n";
      if (chunk.size() >= 64 * 1024) {
        if (!call.Send(chunk)) return;
        chunk.clear();
      }
    }
    call.Send(chunk + "END OF FLOOD\r\n");
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  // Capture on through the main menu before the call, off again at the end.
  WriteText(dir.path() / "text.kts", "key F1\nclick 230 152\nkey Esc\n" +
                                         DialScript(host.DialString()) +
                                         "text screen.txt\nkey F1\nclick 230 152\nkey Esc\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "text.kts"}, TimeLimitSeconds);
  // Every numbered line, once and in order.
  std::ifstream capture(dir.path() / "KOTA.CAP", std::ios::binary);
  std::string line;
  uint64_t next = 0, wrong = 0;
  while (std::getline(capture, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() != LineLength - 2 || line[12] != ' ') continue;
    if (std::strtoull(line.substr(0, 12).c_str(), nullptr, 10) != next) ++wrong;
    ++next;
  }
  Figure("text %llu MiB through the modem: %llu lines lost, %.1f MB/s, peak %ld KiB",
         static_cast<unsigned long long>(bytes / MiB),
         static_cast<unsigned long long>(lines - next + wrong), bytes / 1e6 / r.seconds, r.peakKb);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(next, lines);
  EXPECT_EQ(wrong, 0u);
  EXPECT_NE(ReadText(dir.path() / "screen.txt").find("END OF FLOOD"), std::string::npos);
  EXPECT_TRUE(PeakWithin(r.peakKb, PeakLimitKb)) << r.peakKb;
  own.ExpectWhole(dir.path());
}

}  // namespace
}  // namespace kota::soak
