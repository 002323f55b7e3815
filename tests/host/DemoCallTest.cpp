// Calls to the demo host on the headless machine through its built-in modem, reaching kota-host
// over loopback (real sockets, real time). A guest types ATDT, clicks an icon and hot text,
// answers the question, the list box and the statistics panel, takes an in-band download and
// says goodbye. A user of the host dials from the dialing directory, is logged in by name with
// the entry's user number and password, and takes files in-band and by Zmodem and sends one by
// Zmodem: the host's sz and rz start the terminal's side by themselves.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/console/PtyInterpreter.h"
#include "terminal/StartUp.h"
#include "tests/host/HostProcess.h"
#include "tests/support/PngFile.h"
#include "tests/support/RunCommand.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

// Text cells on the demo pages, as pixels a click lands in the middle of.
// A screenshot against the picture kept in tests/host/expected. With KOTA_UPDATE_EXPECTED set
// in the environment the screenshot becomes the kept picture instead (after a deliberate change
// of the demo's pages or of the terminal's drawing; look at it before committing it).
void ExpectPicture(const std::string& shot) {
  const std::filesystem::path kept = SourcePath("tests/host/expected/" + shot);
  if (std::getenv("KOTA_UPDATE_EXPECTED") != nullptr) {
    std::filesystem::copy_file(shot, kept, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  int w = 0, h = 0, ew = 0, eh = 0;
  const std::vector<uint8_t> actual = ReadPngRgb(shot, w, h);
  const std::vector<uint8_t> expected = ReadPngRgb(kept, ew, eh);
  ASSERT_FALSE(expected.empty()) << "no picture " << kept;
  ASSERT_EQ(actual.size(), expected.size()) << shot;
  size_t differ = 0, first = 0;
  for (size_t i = 0; i + 2 < actual.size(); i += 3) {
    if (actual[i] != expected[i] || actual[i + 1] != expected[i + 1] ||
        actual[i + 2] != expected[i + 2]) {
      if (differ++ == 0) first = i / 3;
    }
  }
  EXPECT_EQ(differ, 0u) << shot << ": " << differ << " pixels differ, the first at ("
                        << first % static_cast<size_t>(w) << ", " << first / static_cast<size_t>(w)
                        << ")";
}

constexpr int CellX(int column) {
  return (column - 1) * 8 + 4;
}
constexpr int CellY(int row) {
  return (row - 1) * 16 + 8;
}

// The steps of the host's log, each found after the one before it.
void ExpectLogInOrder(const std::string& log, std::initializer_list<const char*> steps) {
  size_t at = 0;
  for (const char* step : steps) {
    const size_t found = log.find(step, at);
    ASSERT_NE(found, std::string::npos) << "missing " << step << " after " << at << "\n" << log;
    at = found;
  }
}

TEST(DemoCall, WalksTheDemoByClicksAndKeysAndTakesTheFileByteForByte) {
  ScratchDirectory dir;
  std::filesystem::create_directory("host");
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  std::filesystem::copy_file(BinaryPath("icons.kot"), "icons.kot");

  const std::string script =
      "key \"ATDT127.0.0.1:" + std::to_string(host.Port()) + "\\r\"\n" +
      "advance 4\n"  // the modem's dial delay runs on the machine's clock
      "expect-text 3 26 \"Welcome to the KOTA demo host\"\n"
      "expect-text 14 10 \"No login was given: you are visiting as a guest.\"\n"
      "screenshot welcome.png\n"
      "key \"x\"\n"
      "expect-text 2 30 \"KOTA demo host - main menu\"\n"
      "expect-text 3 30 \"Hello, guest.\"\n"
      "screenshot menu.png\n"
      // The Text icon, then the hot B back to the menu, then the hot T of the menu's text.
      "click 56 144\n"
      "expect-text 2 30 \"Text, colours and hot text\"\n" +
      "click " + std::to_string(CellX(28)) + " " + std::to_string(CellY(12)) + "\n" +
      "expect-text 2 30 \"KOTA demo host - main menu\"\n" + "click " + std::to_string(CellX(14)) +
      " " + std::to_string(CellY(18)) + "\n" +
      "expect-text 2 30 \"Text, colours and hot text\"\n"
      "key Enter\n"
      // The question, the list box and the statistics panel: what the user types here is what
      // the terminal's dialogs send for it (an answer letter, Enter on the first entry, a key
      // that closes the panel), so the host hears the same replies with or without them.
      "key \"Q\"\n"
      "key \"N\"\n"
      "expect-text 10 10 \"You answered N.\"\n"
      "key \"x\"\n"
      "key \"L\"\n"
      "key \"1\"\n"
      "key Enter\n"
      "expect-text 10 10 \"The terminal answered 1 (a number, or Q for Quit).\"\n"
      "key \"x\"\n"
      "key \"S\"\n"
      "key Enter\n"
      "expect-text 24 10 \"Press any key for the menu.\"\n"
      "key \"x\"\n"
      // The files: the host offers them in a list box and takes the number chosen.
      "key \"D\"\n"
      "key \"1\"\n"
      "key Enter\n"
      "expect-text 8 10 \"Done. The file is in the terminal's folder.\"\n"
      "key \"x\"\n"
      "expect-text 2 30 \"KOTA demo host - main menu\"\n"
      // The hot G: goodbye, and the host hangs up.
      "click " +
      std::to_string(CellX(47)) + " " + std::to_string(CellY(21)) + "\n" + "text goodbye.txt\n";
  platform::HeadlessOptions options;
  options.line = "modem";
  const SessionResult result = RunSession(script, kota::RunProgram, options);
  EXPECT_EQ(result.status, 0) << result.messages << host.Log();

  ExpectPicture("welcome.png");
  ExpectPicture("menu.png");
  // The README shows the same two screens (scripts/host-screenshots makes them).
  EXPECT_EQ(ReadFile(SourcePath("docs/demo-welcome.png")),
            ReadFile(SourcePath("tests/host/expected/welcome.png")));
  EXPECT_EQ(ReadFile(SourcePath("docs/demo-menu.png")),
            ReadFile(SourcePath("tests/host/expected/menu.png")));

  // The file came whole, every byte value in it (13 and 255 among them) as it is on the host.
  EXPECT_EQ(ReadFile("PATTERN.BIN"), ReadFile(SourcePath("host/files/PATTERN.BIN")));
  const std::string goodbye = ReadFile("goodbye.txt");
  EXPECT_NE(goodbye.find("Thank you for calling, guest."), std::string::npos) << goodbye;
  EXPECT_NE(goodbye.find("NO CARRIER"), std::string::npos) << goodbye;

  // What the host heard, in order.
  ASSERT_TRUE(host.WaitForLog("caller 1: gone", 10)) << host.Log();
  ExpectLogInOrder(host.Log(), {"caller 1: connected",
                                "page welcome",
                                "login none",
                                "page menu",
                                "page text",
                                "page menu",
                                "page text",
                                "page menu",
                                "page question",
                                "answer N",
                                "page menu",
                                "page list",
                                "chosen 1",
                                "page menu",
                                "page stats",
                                "panel closed",
                                "page menu",
                                "page download",
                                "chosen 1",
                                "download PATTERN.BIN 5000",
                                "download done",
                                "page menu",
                                "page goodbye",
                                "goodbye",
                                "caller 1: gone"});
}

// The main menu's entries as the pointer picks them.
constexpr int MenuX = 230;
constexpr int DirectoryY = 184, DownloadY = 200, UploadY = 216;

TEST(DemoCall, AUserDialledFromTheDirectoryIsLoggedInAndTakesAndSendsFilesThroughTheMenus) {
  ScratchDirectory dir;
  namespace fs = std::filesystem;
  fs::create_directories("host/data");
  const CommandOutcome added = RunCommand("printf 'sesame1\n' | '" + BinaryPath("tools/kota-host") +
                                          "' --add-user ann --data host/data");
  ASSERT_EQ(added.status, 0) << added.err;
  HostProcess host(dir.path() / "host");
  ASSERT_TRUE(host.Listening()) << host.Log();
  fs::copy_file(BinaryPath("icons.kot"), "icons.kot");
  // The directory's entry: name, number, baud, user number and password in their columns.
  auto pad = [](std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
  };
  WriteFile("KOTA.PHO", pad("KOTA Demo", 30) + pad("127.0.0.1:" + std::to_string(host.Port()), 20) +
                            pad("38400", 10) + pad("ann", 5) + pad("sesame1", 8) + "\r\n");
  std::mt19937 random(16);
  std::string upload(150'000, '\0');
  for (char& c : upload) c = static_cast<char>(random());
  WriteFile("zup.bin", upload);
  setenv(platform::TransferProgramVariable, BinaryPath("tools/qtx").c_str(), 1);

  const auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  const std::string zmodem = "key Down Down Down Down Enter\n";  // the fifth protocol
  const std::string script =
      "key F1\n"
      "click " +
      at(MenuX, DirectoryY) + "\n" +
      "key Enter\n"
      "wait-text 3 26 \"Welcome to the KOTA demo host\" 20\n"
      "wait-text 14 10 \"Your login was checked: welcome back, ann.\" 10\n"
      "key \"x\"\n"
      "wait-text 3 30 \"Hello, ann.\" 10\n"
      // The Text icon, the hot B back to the menu.
      "click 56 144\n"
      "wait-text 2 30 \"Text, colours and hot text\" 10\n"
      "click " +
      at(CellX(28), CellY(12)) + "\n" +
      "wait-text 2 30 \"KOTA demo host - main menu\" 10\n"
      // The question, the list box and the statistics panel.
      "key \"Q\"\n"
      "key \"Y\"\n"
      "wait-text 10 10 \"You answered Y.\" 10\n"
      "key \"x\"\n"
      "key \"L\"\n"
      "key \"1\"\n"
      "key Enter\n"
      "wait-text 10 10 \"The terminal answered 1\" 10\n"
      "key \"x\"\n"
      "key \"S\"\n"
      "key Enter\n"
      "wait-text 24 10 \"Press any key for the menu.\" 10\n"
      "key \"x\"\n"
      // In-band: the first file.
      "key \"D\"\n"
      "key \"1\"\n"
      "key Enter\n"
      "wait-text 8 10 \"Done. The file is in the terminal's folder.\" 20\n"
      "key \"x\"\n"
      // By Zmodem: the second file; the host's sz starts the download by itself.
      "wait-text 2 30 \"KOTA demo host - main menu\" 10\n"
      "key \"Z\"\n"
      "key Down Enter\n"
      "wait-text 10 10 \"Press any key for the menu.\" 30\n"
      "text zmodem.txt\n"
      "key \"x\"\n"
      // Up by Zmodem: the host's rz opens the upload's file name prompt by itself.
      "wait-text 2 30 \"KOTA demo host - main menu\" 10\n"
      "key \"U\"\n"
      "wait-text 13 32 \"Zmodem Send File\" 10\n"
      "key \"zup.bin\" Enter\n"
      "wait-text 10 10 \"Press any key for the menu.\" 30\n"
      "text upload.txt\n"
      "key \"x\"\n"
      "wait-text 2 30 \"KOTA demo host - main menu\" 10\n"
      // The hot G: goodbye, and the host hangs up.
      "click " +
      at(CellX(47), CellY(21)) + "\n" + "wait 1\n" + "text goodbye.txt\n";
  platform::HeadlessOptions options;
  options.line = "modem";
  const SessionResult result = RunSession(script, kota::RunProgram, options);
  unsetenv(platform::TransferProgramVariable);
  EXPECT_EQ(result.status, 0) << result.messages << host.Log();

  // Every file whole, each way.
  EXPECT_EQ(ReadFile("PATTERN.BIN"), ReadFile(SourcePath("host/files/PATTERN.BIN")));
  EXPECT_EQ(ReadFile("README.TXT"), ReadFile(SourcePath("host/files/README.TXT")));
  EXPECT_TRUE(ReadFile("host/data/uploads/zup.bin") == upload);
  const std::string zmodemScreen = ReadFile("zmodem.txt"), uploadScreen = ReadFile("upload.txt");
  EXPECT_NE(zmodemScreen.find("The transfer ended: done."), std::string::npos) << zmodemScreen;
  EXPECT_NE(uploadScreen.find("The transfer ended: done."), std::string::npos) << uploadScreen;
  const std::string goodbye = ReadFile("goodbye.txt");
  EXPECT_NE(goodbye.find("Thank you for calling, ann."), std::string::npos) << goodbye;
  EXPECT_NE(goodbye.find("NO CARRIER"), std::string::npos) << goodbye;

  ASSERT_TRUE(host.WaitForLog("caller 1: gone", 10)) << host.Log();
  ExpectLogInOrder(host.Log(), {"caller 1: connected",
                                "page welcome",
                                "login ann accepted",
                                "page menu",
                                "page text",
                                "page menu",
                                "page question",
                                "answer Y",
                                "page menu",
                                "page list",
                                "chosen 1",
                                "page menu",
                                "page stats",
                                "panel closed",
                                "page menu",
                                "page download",
                                "chosen 1",
                                "download PATTERN.BIN 5000",
                                "download done",
                                "page menu",
                                "page zmodem",
                                "chosen 2",
                                "zmodem send README.TXT",
                                "transfer done",
                                "page menu",
                                "page upload",
                                "zmodem receive",
                                "transfer done",
                                "page menu",
                                "page goodbye",
                                "goodbye",
                                "caller 1: gone"});
}

}  // namespace
}  // namespace kota::test
