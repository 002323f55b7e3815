// The same script gives the same result on every run, also when it starts programs that run in
// real time: three Zmodem downloads in a row from a loopback host's real lrzsz, with keys typed
// to the host between them; the user's shell, then a download. Each is run again and again in a
// fresh directory, and its screen (text and pixels), the bytes the terminal sent, the files it
// received and its exit status are compared with the first run's.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/peer/ProgramHost.h"
#include "tests/soak/SoakSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::soak {
namespace {

using testpeer::ProgramHost;
constexpr double TimeLimitSeconds = 120;
constexpr const char* OpenDownloads = "key F1\nclick 230 200\n";
constexpr const char* PickZmodem = "click 230 216\n";
const char* const Files[] = {"one.bin", "two.bin", "three.bin"};

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// What a run leaves that must be the same every time.
struct Outcome {
  int status = -1;
  std::string screen, pixels, sent, files;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The host's program: the files by Zmodem, each after the first once the caller has typed two
// bytes, and the host's last word on a cleared screen after two more.
std::vector<std::string> HostProgram(size_t files) {
  std::string program;
  for (size_t i = 0; i < files; ++i) {
    if (i > 0) program += "head -c 2 > /dev/null; ";
    program += std::string("sz -e ") + Files[i] + "; ";
  }
  // A cleared screen (the clear packet) and the last word at its top.
  program += "head -c 2 > /dev/null; printf '\\001\\001\\rALL SENT\\r\\n'; head -c 2 > /dev/null";
  return {"sh", "-c", program};
}

Outcome RunOnce(const std::string& script, const std::vector<std::string>& hostFiles) {
  test::ScratchDirectory root;
  const fs::path run = root.path() / "run", hostDir = root.path() / "host";
  fs::create_directory(run);
  fs::create_directory(hostDir);
  OwnFiles::Plant(run);
  // The downloads are started from the terminal's menus, not by the host's senders.
  WriteText(run / "kota.ini", "zmodem-autostart = no\n");
  for (size_t i = 0; i < hostFiles.size(); ++i) WriteText(hostDir / Files[i], hostFiles[i]);
  ProgramHost host(HostProgram(hostFiles.size()), hostDir, "");
  WriteText(run / "repeat.kts", DialScript(host.DialString()) + script +
                                    "text screen.txt\ndump screen.dump\nsent sent.txt\n");
  Outcome o;
  o.status =
      RunHeadless(run, {"--line", "modem", "--script", "repeat.kts"}, TimeLimitSeconds).status;
  o.screen = ReadText(run / "screen.txt");
  o.pixels = ReadText(run / "screen.dump");
  // After the dial command, which names the host's port of this run.
  const std::string sent = ReadText(run / "sent.txt");
  o.sent = sent.substr(std::min(sent.find('\r'), sent.size()));
  // Every file of the run directory but the script's own and its outputs.
  for (const auto& entry : fs::directory_iterator(run)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".kts") || name.ends_with(".txt") || name.ends_with(".dump")) continue;
    o.files += name + ":" + ReadText(entry.path()) + "\n";
  }
  return o;
}

void ExpectSameEveryTime(const std::string& script, const std::vector<std::string>& hostFiles,
                         const std::string& lastFileHeld) {
  const int runs = static_cast<int>(Scaled(4, 30));
  const Outcome first = RunOnce(script, hostFiles);
  EXPECT_NE(first.files.find(lastFileHeld), std::string::npos)
      << "the transfers did not happen; status " << first.status << ", the screen:\n"
      << first.screen;
  for (int i = 1; i < runs; ++i) {
    const Outcome again = RunOnce(script, hostFiles);
    EXPECT_EQ(again.status, first.status) << "run " << i;
    EXPECT_EQ(again.screen, first.screen) << "run " << i;
    EXPECT_TRUE(again.pixels == first.pixels) << "run " << i << ": the pixels differ";
    EXPECT_TRUE(again.sent == first.sent) << "run " << i << ": the bytes sent differ";
    EXPECT_TRUE(again.files == first.files) << "run " << i << ": the received files differ";
    if (!(again == first)) break;
  }
}

// A key typed right after a transfer goes to the host, never to the transfer program still
// running, and the screen, the bytes sent and the files are the same every time.
TEST(SoakRepeat, ThreeDownloadsInARowGiveTheSameResultEveryTime) {
  const std::vector<std::string> files = {RandomBytes(20'000, 1), RandomBytes(30'000, 2),
                                          RandomBytes(1'000, 3)};
  std::string script;
  for (int i = 0; i < 3; ++i) {
    script += std::string(OpenDownloads) + PickZmodem;
    script += "key \"" + std::to_string(i + 1) + "\\r\"\n";
  }
  script += "wait-text 1 1 \"ALL SENT\" 30\n";
  ExpectSameEveryTime(script, files, "three.bin:" + files[2]);
}

TEST(SoakRepeat, TheShellThenADownloadGiveTheSameResultEveryTime) {
  const std::vector<std::string> files = {RandomBytes(40'000, 4)};
  const std::string script =
      "key F1\nkey Enter\nkey \"echo shell $((6 * 7))\\r\"\nkey \"exit\\r\"\nkey Esc\n" +
      std::string(OpenDownloads) + PickZmodem + "key \"x\\r\"\nwait-text 1 1 \"ALL SENT\" 30\n";
  ExpectSameEveryTime(script, files, "one.bin:" + files[0]);
}

}  // namespace
}  // namespace kota::soak
