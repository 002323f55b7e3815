// Faults: the host resets the connection inside a packet or as a dial connects, goes silent inside
// a packet; the disk fills during a download, a capture and a rewrite of KOTA.PHO; a limit on the
// size of files. Each time the terminal goes on and calls again, the partial file keeps exactly
// what arrived, and the settings files are whole.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <string>

#include "core/OwnFiles.h"
#include "menus/CaptureFile.h"
#include "menus/EditEntry.h"
#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

constexpr int BlockLength = 4096;
constexpr double TimeLimitSeconds = 120;

// What a host says on the call after the fault, and how a test sees the terminal got it.
constexpr std::string_view Again = "SECOND CALL";

bool SendAgain(StreamHost::Call& call) {
  if (!call.WaitForBinary(10)) return false;
  call.Send(std::string(Again) + "\r\n");
  call.Listen(1.0);
  return true;
}

// The header and whole blocks of a download, then half of the next block's packet.
void SendPartOfDownload(StreamHost::Call& call, int wholeBlocks, uint64_t seed) {
  call.Send(DownloadHeader(uint64_t{64} * BlockLength, BlockLength, "PART.BIN"));
  DownloadBlocks blocks(uint64_t{64} * BlockLength, BlockLength, seed);
  for (int i = 0; i < wholeBlocks; ++i) call.Send(blocks.Next());
  const std::string& half = blocks.Next();
  call.Send(std::string_view(half).substr(0, half.size() / 2));
}

// The partial file holds exactly the whole blocks that arrived.
void ExpectPartial(const fs::path& file, uint64_t bytes, uint64_t seed) {
  uint64_t size = 0;
  const uint64_t same = MatchingPrefix(file, seed, size);
  EXPECT_EQ(size, bytes);
  EXPECT_EQ(same, size);
}

TEST(SoakFault, AResetInsideAPacketKeepsWhatArrivedAndTheTerminalCallsAgain) {
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([](StreamHost::Call& call, int n) {
    if (n > 1) {
      SendAgain(call);
      return;
    }
    if (!call.WaitForBinary(10)) return;
    SendPartOfDownload(call, 10, 2);
    call.Listen(0.5);
    call.Reset();
  });
  ASSERT_TRUE(host.Listening());
  const std::string dial = DialScript(host.DialString());
  WriteText(dir.path() / "reset.kts", dial + "wait 1\n" + dial + "wait 3\ntext screen.txt\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "reset.kts"}, TimeLimitSeconds);
  Figure("reset inside a packet: status %d, calls %d, %.1f s", r.status, host.Calls(), r.seconds);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(host.Calls(), 2);
  ExpectPartial(dir.path() / "PART.BIN", 10 * BlockLength, 2);
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", Again));
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", "NO CARRIER"));
  own.ExpectWhole(dir.path());
}

TEST(SoakFault, AHostSilentInsideAPacketLeavesTheTerminalTakingKeys) {
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    SendPartOfDownload(call, 5, 3);
    // Silent, the call up, until the user's keys come.
    for (int i = 0; i < 200 && call.typed.find("hello") == std::string::npos; ++i) {
      call.Listen(0.05);
    }
    if (call.typed.find("hello") != std::string::npos) call.Send("AFTER SILENCE\r\n");
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "silent.kts",
            DialScript(host.DialString()) + "wait 4\nkey \"hello\"\nwait 1\ntext screen.txt\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "silent.kts"}, TimeLimitSeconds);
  Figure("host silent inside a packet: status %d, %.1f s", r.status, r.seconds);
  EXPECT_EQ(r.status, 0);
  ExpectPartial(dir.path() / "PART.BIN", 5 * BlockLength, 3);
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", "AFTER SILENCE"));
  own.ExpectWhole(dir.path());
}

// The dialer dials the directory's first entry; the first call is reset as it connects. The
// terminal goes on, and the next dial from the directory connects.
TEST(SoakFault, AResetAsADialConnectsLeavesTheTerminalToDialAgain) {
  test::ScratchDirectory dir;
  StreamHost host([](StreamHost::Call& call, int n) {
    if (n > 1) {
      SendAgain(call);
      return;
    }
    call.Reset();
  });
  ASSERT_TRUE(host.Listening());
  Directory entries;
  entries.Add()->line = EntryLine("Soak Host", host.DialString(), 2400, "", "");
  const OwnFiles own = OwnFiles::Plant(dir.path(), entries);
  const std::string dial = "key F1\nclick 230 184\nkey Enter\nwait 6\n";
  WriteText(dir.path() / "dial.kts", dial + dial + "text screen.txt\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "dial.kts"}, TimeLimitSeconds);
  Figure("reset as a dial connects: status %d, calls %d, %.1f s", r.status, host.Calls(),
         r.seconds);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(host.Calls(), 2);
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", Again));
  own.ExpectWhole(dir.path());
}

// Killed again and again while the Configuration rewrites KOTA.CFG: the file is always whole,
// and whatever temporaries the kills left, the next start removes them.
TEST(SoakFault, KillsInsideRewritesLeaveTheSettingsWholeAndTheNextStartTidiesUp) {
  test::ScratchDirectory root;
  const fs::path run = root.path() / "run";
  fs::create_directory(run);
  OwnFiles::Plant(run);
  // Each Enter on the first line of the Configuration moves the port on and rewrites KOTA.CFG.
  std::string script = "key F1\nclick 230 168\n";
  for (int i = 0; i < 4000; ++i) script += "key Enter\n";
  WriteText(run / "rewrite.kts", script);
  const auto temporaries = [&run] {
    int count = 0;
    for (const auto& e : fs::directory_iterator(run))
      count += IsOwnTemporary(e.path().filename().string()) ? 1 : 0;
    return count;
  };
  const int kills = static_cast<int>(Scaled(20, 300));
  int killed = 0, left = 0;
  for (int i = 0; i < kills; ++i) {
    // Kills spread over the first few tenths of a second of the run.
    const RunResult r = RunHeadless(run, {"--script", "rewrite.kts"}, 0.02 + 0.02 * (i % 12));
    killed += r.status == -1 ? 1 : 0;
    const std::string text = ReadText(run / "KOTA.CFG");
    const Settings settings = ParseSettings(text);
    EXPECT_EQ(text, FormatSettings(settings)) << "kill " << i;
    left = std::max(left, temporaries());
  }
  WriteText(run / "start.kts", "");
  EXPECT_EQ(RunHeadless(run, {"--script", "start.kts"}, TimeLimitSeconds).status, 0);
  Figure(
      "%d runs killed inside rewrites of KOTA.CFG: at most %d temporaries left between "
      "them, %d after the next start",
      killed, left, temporaries());
  EXPECT_GT(killed, 0);
  EXPECT_EQ(temporaries(), 0);
}

// A limit on the size of files: the download stops at the limit, whole blocks only, and the
// terminal goes on.
TEST(SoakFault, AFileSizeLimitStopsTheDownloadAndTheTerminalGoesOn) {
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  constexpr long Limit = 16 * BlockLength + 100;
  StreamHost host([](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    call.Send(DownloadHeader(uint64_t{64} * BlockLength, BlockLength, "PART.BIN"));
    DownloadBlocks blocks(uint64_t{64} * BlockLength, BlockLength, 4);
    while (!blocks.Done()) call.Send(blocks.Next());
    call.Send(std::string(Again) + "\r\n");
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "limit.kts", DialScript(host.DialString()) + "text screen.txt\n");
  const RunResult r = RunHeadless(dir.path(), {"--line", "modem", "--script", "limit.kts"},
                                  TimeLimitSeconds, Limit);
  uint64_t size = 0;
  const uint64_t same = MatchingPrefix(dir.path() / "PART.BIN", 4, size);
  Figure("file-size limit of %ld bytes: status %d, the file keeps %llu", Limit, r.status,
         static_cast<unsigned long long>(size));
  EXPECT_EQ(r.status, 0);
  EXPECT_LE(size, static_cast<uint64_t>(Limit));
  EXPECT_EQ(same, size);
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", Again));
  own.ExpectWhole(dir.path());
}

// A small disk of its own (tmpfs, which needs root), the terminal's files on it.
class SmallDisk : public ::testing::Test {
 protected:
  static constexpr uint64_t DiskBytes = 512 * 1024;
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "not root: no small tmpfs to fill";
    const std::string options = "size=" + std::to_string(DiskBytes);
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "no tmpfs could be mounted: " << std::strerror(errno);
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
  }
  // Fills the disk, but for bytes.
  void Fill(uint64_t leave) {
    std::ofstream filler(dir.path() / "filler", std::ios::binary);
    std::string block(4096, 'f');
    for (uint64_t n = 0; n + leave + block.size() <= DiskBytes; n += block.size()) {
      filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    filler.flush();
    for (;;) {
      filler.write("f", 1);
      filler.flush();
      if (!filler) break;
    }
  }
  test::ScratchDirectory dir;
  bool mounted = false;
};

TEST_F(SmallDisk, ADownloadOntoAFullDiskKeepsWhatFitAndTheTerminalGoesOn) {
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    call.Send(DownloadHeader(DiskBytes * 2, BlockLength, "BIG.BIN"));
    DownloadBlocks blocks(DiskBytes * 2, BlockLength, 5);
    while (!blocks.Done()) call.Send(blocks.Next());
    call.Send(std::string(Again) + "\r\n");
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "full.kts", DialScript(host.DialString()) + "text /dev/stdout\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "full.kts"}, TimeLimitSeconds);
  uint64_t size = 0;
  const uint64_t same = MatchingPrefix(dir.path() / "BIG.BIN", 5, size);
  Figure("full disk during a download: status %d, the file keeps %llu bytes", r.status,
         static_cast<unsigned long long>(size));
  EXPECT_EQ(r.status, 0);
  EXPECT_LT(size, DiskBytes);
  EXPECT_EQ(same, size);
  own.ExpectWhole(dir.path());
}

TEST_F(SmallDisk, ACaptureOntoAFullDiskTurnsItselfOffAndTheTerminalGoesOn) {
  const OwnFiles own = OwnFiles::Plant(dir.path());
  StreamHost host([](StreamHost::Call& call, int) {
    if (!call.WaitForBinary(10)) return;
    const std::string line(70, 'x');
    for (uint64_t n = 0; n < DiskBytes * 2 / 72; ++n) call.Send(line + "\r\n");
    call.Send(std::string(Again) + "\r\n");
    call.Listen(1.0);
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "capture.kts",
            "key F1\nclick 230 152\nkey Esc\n" + DialScript(host.DialString()) + "text " +
                (dir.path() / "..").string() + "/soak-capture-screen.txt\nkey F1\n" + "text " +
                (dir.path() / "..").string() + "/soak-capture-menu.txt\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "capture.kts"}, TimeLimitSeconds);
  const fs::path screen = dir.path() / ".." / "soak-capture-screen.txt";
  const fs::path menu = dir.path() / ".." / "soak-capture-menu.txt";
  Figure("full disk during a capture: status %d", r.status);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ScreenShows(screen, Again));
  EXPECT_TRUE(ScreenShows(menu, CaptureWriteNotice));
  own.ExpectWhole(dir.path());
  fs::remove(screen);
  fs::remove(menu);
}

TEST_F(SmallDisk, ARewriteOfTheDirectoryOntoAFullDiskKeepsTheOldFile) {
  const OwnFiles own = OwnFiles::Plant(dir.path());
  // The first entry's name changed in the editor: every field confirmed with Enter.
  WriteText(dir.path() / "edit.kts",
            "key F1\nclick 230 184\nkey \"e\"\nkey \"Changed\" Enter Enter Enter Enter Enter\n"
            "text " +
                (dir.path() / "..").string() + "/soak-edit-screen.txt\n");
  Fill(0);
  const RunResult r = RunHeadless(dir.path(), {"--script", "edit.kts"}, TimeLimitSeconds);
  const fs::path screen = dir.path() / ".." / "soak-edit-screen.txt";
  Figure("full disk during a rewrite of KOTA.PHO: status %d", r.status);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ScreenShows(screen, DirectoryWriteNotice.substr(0, 40)));
  fs::remove(dir.path() / "filler");
  own.ExpectWhole(dir.path());
  fs::remove(screen);
}

}  // namespace
}  // namespace kota::soak
