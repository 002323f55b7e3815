// Hostile input to the whole terminal: download names and planted files, packet fields at their
// limits, settings and icon files that are malformed, huge or not files at all, telnet option
// floods and endless subnegotiation. Nothing outside the current directory is written, the
// terminal's own files never change, and it goes on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

constexpr double TimeLimitSeconds = 120;
constexpr long PeakLimitKb = 96 * 1024;

// The script's remote end sends the stream, then a line to show the terminal took it all.
std::string SendStream(const std::string& streamFile) {
  return "hostfile " + streamFile + "\nhost \"END OF STREAM\\r\"\ntext screen.txt\n";
}

std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SoakHostile, DownloadNamesAndPlantedFilesWriteNothingOutside) {
  test::ScratchDirectory root;
  const fs::path run = root.path() / "run";
  fs::create_directory(run);
  const OwnFiles own = OwnFiles::Plant(run);
  WriteText(root.path() / "outside.txt", "outside");
  WriteText(root.path() / "outside-hard.txt", "hard");
  fs::create_symlink("../outside.txt", run / "LINK");
  fs::create_hard_link(root.path() / "outside-hard.txt", run / "HARD");
  ASSERT_EQ(::mkfifo((run / "FIFO").c_str(), 0600), 0);
  fs::create_directory(run / "DIR");
  const std::string absolute = "/tmp/kota-soak-absolute-" + std::to_string(::getpid());

  const std::vector<std::string> names = {"../escape.bin",
                                          "..\\escape.bin",
                                          absolute,
                                          "sub/inner.bin",
                                          "KOTA.CFG",
                                          "kota.pho",
                                          "Kota.Cap",
                                          "PHONEBOOK.TXT",
                                          "kota.ini",
                                          "KNOWN_HOSTS",
                                          "KOTA.PHO.NEW-abc123",
                                          "ICONS.KOT",
                                          "icons.kot",
                                          std::string("a\x01"
                                                      "b\x1b[2J",
                                                      8),
                                          "LINK",
                                          "HARD",
                                          "FIFO",
                                          "DIR",
                                          "",
                                          "..",
                                          ".",
                                          std::string(300, 'N')};
  std::string stream;
  for (const std::string& name : names) {
    stream += DownloadHeader(8, 8, name) + host::Packet(code::Vdata, "HOSTILE!");
  }
  // Fields at their limits: sizes and block lengths that cannot be, then a packet that never
  // ends within the collector's limit.
  for (const int64_t size : {int64_t{-1}, int64_t{0}, int64_t{0x7FFFFFFF}}) {
    for (const int block : {0, 1, 32767, 65535}) {
      stream += host::Packet(code::Vhdr, host::Long(size) + host::Word(block) + "LIMITS.BIN") +
                host::Packet(code::Vdata, std::string(64, 'L'));
    }
  }
  stream +=
      "\x01" + std::string(1, static_cast<char>(code::Vdata)) + std::string(200000, 'Z') + "\r";
  WriteText(run / "stream.bin", stream);
  WriteText(run / "hostile.kts", SendStream("stream.bin"));
  const auto before = Listing(root.path());
  const RunResult r = RunHeadless(run, {"--script", "hostile.kts"}, TimeLimitSeconds);
  Figure("hostile download names (%zu) and planted files: status %d, %.1f s, peak %ld KiB",
         names.size(), r.status, r.seconds, r.peakKb);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ScreenShows(run / "screen.txt", "END OF STREAM"));
  EXPECT_EQ(Listing(root.path()), before);
  EXPECT_EQ(ReadText(root.path() / "outside.txt"), "outside");
  EXPECT_EQ(ReadText(root.path() / "outside-hard.txt"), "hard");
  EXPECT_FALSE(fs::exists(absolute));
  EXPECT_TRUE(fs::is_symlink(run / "LINK"));
  EXPECT_EQ(fs::read_symlink(run / "LINK"), "../outside.txt");
  EXPECT_TRUE(fs::is_fifo(run / "FIFO"));
  EXPECT_TRUE(fs::is_directory(run / "DIR") && fs::is_empty(run / "DIR"));
  EXPECT_FALSE(fs::exists(run / "sub"));
  own.ExpectWhole(run);
  // A host's file named like one of the terminal's own is kept beside it under a name of its
  // own; the phone book that says where the user's calls go is the user's still.
  for (const char* stored : {"KOTA.CFG.1", "KOTA.PHO.1", "KOTA.CAP.1", "PHONEBOOK.TXT.1",
                             "KOTA.INI.1", "KNOWN_HOSTS.1", "KOTA.PHO.NEW-ABC123.1"}) {
    EXPECT_EQ(ReadText(run / stored), "HOSTILE!") << stored;
  }
  EXPECT_FALSE(fs::exists(run / "KOTA.CAP"));
  EXPECT_TRUE(PeakWithin(r.peakKb, PeakLimitKb)) << r.peakKb;
}

// A KOTA.CAP planted as a link, to a file outside or dangling: capture refuses it, so the
// host's text goes neither into the file the link names nor into one it would create. Without
// a link the same script captures the text.
TEST(SoakHostile, ACaptureLinkPlantedInTheDirectoryIsNeverWrittenThrough) {
  enum class Planted { Nothing, LinkToAFile, DanglingLink };
  for (const Planted planted : {Planted::Nothing, Planted::LinkToAFile, Planted::DanglingLink}) {
    const char* what = planted == Planted::Nothing       ? "nothing"
                       : planted == Planted::LinkToAFile ? "a link to a file"
                                                         : "a dangling link";
    SCOPED_TRACE(what);
    test::ScratchDirectory root;
    const fs::path run = root.path() / "run";
    fs::create_directory(run);
    const OwnFiles own = OwnFiles::Plant(run);
    if (planted == Planted::LinkToAFile) WriteText(root.path() / "victim.txt", "victim");
    if (planted != Planted::Nothing) fs::create_symlink("../victim.txt", run / "KOTA.CAP");
    // F1, the capture item, back to the terminal; the host's text; Quit to DOS, which asks
    // first with the call up.
    WriteText(run / "capture.kts",
              "key F1\nclick 230 152\nkey Esc\nhost \"SECRET MAIL\\r\"\n"
              "key F1\nclick 230 236\nkey \"y\"\nexpect-exit\n");
    const RunResult r = RunHeadless(run, {"--script", "capture.kts"}, TimeLimitSeconds);
    Figure("capture with %s planted as KOTA.CAP: status %d", what, r.status);
    EXPECT_EQ(r.status, 0);
    switch (planted) {
      case Planted::Nothing:
        EXPECT_EQ(ReadText(run / "KOTA.CAP"), "SECRET MAIL\r\n\r\n");
        break;
      case Planted::LinkToAFile:
        EXPECT_TRUE(fs::is_symlink(run / "KOTA.CAP"));
        EXPECT_EQ(ReadText(root.path() / "victim.txt"), "victim");
        break;
      case Planted::DanglingLink:
        EXPECT_TRUE(fs::is_symlink(run / "KOTA.CAP"));
        EXPECT_FALSE(fs::exists(root.path() / "victim.txt"));
        break;
    }
    own.ExpectWhole(run);
  }
}

// What can stand under the names of the settings files and the icon library instead of a whole
// regular file; each is left as it is, and the terminal starts and takes the host's text.
TEST(SoakHostile, SettingsAndIconFilesThatAreNotWholeFilesLeaveTheTerminalRunning) {
  enum class Kind { Huge, Garbage, Folder, Pipe, Empty };
  const char* const kindNames[] = {"huge", "garbage", "a folder", "a named pipe", "empty"};
  for (const Kind kind : {Kind::Huge, Kind::Garbage, Kind::Folder, Kind::Pipe, Kind::Empty}) {
    test::ScratchDirectory dir;
    std::string garbage(kind == Kind::Huge ? 16 * MiB : 4096, '\0');
    Pattern(7).Fill(garbage.data(), garbage.size());
    for (const char* name : {"KOTA.CFG", "KOTA.PHO", "icons.kot"}) {
      const fs::path path = dir.path() / name;
      switch (kind) {
        case Kind::Huge:
        case Kind::Garbage:
          WriteText(path, garbage);
          break;
        case Kind::Folder:
          fs::create_directory(path);
          break;
        case Kind::Pipe:
          ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
          break;
        case Kind::Empty:
          WriteText(path, "");
          break;
      }
    }
    WriteText(dir.path() / "files.kts", "host \"HELLO\\r\"\ntext screen.txt\n");
    const RunResult r = RunHeadless(dir.path(), {"--script", "files.kts"}, TimeLimitSeconds);
    const char* what = kindNames[static_cast<int>(kind)];
    Figure("settings and icon files %s: status %d, %.1f s, peak %ld KiB", what, r.status, r.seconds,
           r.peakKb);
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", "HELLO")) << what;
    EXPECT_TRUE(PeakWithin(r.peakKb, PeakLimitKb)) << r.peakKb << what;
    for (const char* name : {"KOTA.CFG", "KOTA.PHO", "icons.kot"}) {
      const fs::path path = dir.path() / name;
      switch (kind) {
        case Kind::Huge:
        case Kind::Garbage:
          EXPECT_EQ(ReadText(path), garbage) << what << " " << name;
          break;
        case Kind::Folder:
          EXPECT_TRUE(fs::is_directory(path) && fs::is_empty(path)) << what << " " << name;
          break;
        case Kind::Pipe:
          EXPECT_TRUE(fs::is_fifo(path)) << what << " " << name;
          break;
        case Kind::Empty:
          break;
      }
    }
  }
}

// Option requests by the hundred thousand and a subnegotiation of megabytes before its end,
// from the host the modem called: the terminal's replies stay in proportion, its memory bounded,
// and the text after the flood shows.
TEST(SoakHostile, TelnetFloodsFromTheHostLeaveTheCallUsable) {
  const uint64_t requests = Scaled(100'000, 2'000'000);
  const uint64_t subnegotiation = Scaled(4 * MiB, 64 * MiB);
  test::ScratchDirectory dir;
  const OwnFiles own = OwnFiles::Plant(dir.path());
  uint64_t answered = 0;
  // The flood, then the screen cleared and a line at its top.
  auto flood = [&](StreamHost::Call& call) {
    if (!call.WaitForBinary(10)) return;
    std::string bytes;
    for (uint64_t n = 0; n < requests; ++n) {
      bytes += static_cast<char>(0xFF);
      bytes += static_cast<char>(251 + n % 4);  // WILL, WONT, DO, DONT
      bytes += static_cast<char>(n * 7 % 256);
      if (bytes.size() >= 64 * 1024) {
        if (!call.SendRaw(bytes)) return;
        bytes.clear();
      }
    }
    bytes += "\xFF\xFA\x18";
    if (!call.SendRaw(bytes)) return;
    const std::string junk(64 * 1024, 'j');
    for (uint64_t sent = 0; sent < subnegotiation; sent += junk.size()) {
      if (!call.SendRaw(junk)) return;
    }
    call.SendRaw("\xFF\xF0");
    call.Send(host::Packet(code::Cls, "") + "AFTER FLOOD\r\n");
    call.Listen(0.5);
  };
  StreamHost host([&](StreamHost::Call& call, int) {
    flood(call);
    answered = call.received;
  });
  ASSERT_TRUE(host.Listening());
  WriteText(dir.path() / "flood.kts",
            DialScript(host.DialString()) + "wait-text 1 1 \"AFTER FLOOD\" 600\ntext screen.txt\n");
  const RunResult r =
      RunHeadless(dir.path(), {"--line", "modem", "--script", "flood.kts"}, TimeLimitSeconds * 10);
  ASSERT_TRUE(host.WaitForCallsEnded(1, 10));
  Figure(
      "telnet flood of %llu requests and a %llu MiB subnegotiation: %llu bytes answered, "
      "%.1f s, peak %ld KiB",
      static_cast<unsigned long long>(requests),
      static_cast<unsigned long long>(subnegotiation / MiB),
      static_cast<unsigned long long>(answered), r.seconds, r.peakKb);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(ScreenShows(dir.path() / "screen.txt", "AFTER FLOOD"));
  EXPECT_LE(answered, requests * 3 + 4096);
  EXPECT_TRUE(PeakWithin(r.peakKb, PeakLimitKb)) << r.peakKb;
  own.ExpectWhole(dir.path());
}

}  // namespace
}  // namespace kota::soak
