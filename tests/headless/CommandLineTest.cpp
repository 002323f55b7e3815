// kota-headless's command line, when the executable has been built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/display/Palette.h"
#include "platform/headless/ScreenCapture.h"
#include "tests/headless/SessionSupport.h"

namespace kota::test {
namespace {

const std::string Executable = KOTA_BINARY_DIR "/app/kota-headless";

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

// Runs the executable with the arguments, and with the environment settings before it.
Outcome Invoke(const std::string& arguments, const std::string& environment = {}) {
  Outcome o;
  std::FILE* p = popen((environment + " " + Executable + " " + arguments + " 2>&1").c_str(), "r");
  if (p == nullptr) return o;
  char buffer[4096];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) o.output.append(buffer, n);
  const int status = pclose(p);
  o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(Executable)) GTEST_SKIP() << Executable << " is not built";
  }
  ScratchDirectory dir_;
};

TEST_F(CommandLine, BadOptionsAndScripts) {
  WriteFile("bad.kts", "run\n# fine so far\nhost \"open\n");
  WriteFile("ok.kts", "run\n");
  const struct {
    const char* arguments;
    const char* shows;
  } cases[] = {
      {"", "usage:"},
      {"--frobnicate", "usage:"},
      {"--script", "usage:"},
      {"--script ok.kts --render ok.kts", "usage:"},
      {"--script ok.kts --png a.png", "usage:"},
      {"--script ok.kts --clock 86400", "usage:"},
      {"--script ok.kts --clock noon", "usage:"},
      {"--render ok.kts --line modem", "usage:"},
      {"--script missing.kts", "missing.kts"},
      {"--script bad.kts", "bad.kts:3:"},
      {"--script ok.kts --line /no/such/device", "/no/such/device"},
      {"--render missing.bin", "kota-headless: cannot read missing.bin: No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Invoke(c.arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.shows), std::string::npos) << o.output;
  }
}

TEST_F(CommandLine, DemoScriptAndRender) {
  WriteFile("demo.kts", ReadFile(KOTA_SOURCE_DIR "/scripts/demo.kts"));
  Outcome o = Invoke("--demo --no-mouse --clock 0.5 --script demo.kts");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile("demo.dmp").size(), platform::DumpBytes);
  EXPECT_EQ(ReadFile("demo.png").substr(1, 3), "PNG");
  EXPECT_NE(ReadFile("demo.txt").find("KOTA"), std::string::npos);

  WriteFile("failing.kts", "expect-pixel 0 0 15\nkey Esc\nexpect-exit\n");
  o = Invoke("--demo --script failing.kts");
  EXPECT_EQ(o.status, 1) << o.output;
  EXPECT_NE(o.output.find("failing.kts:1:"), std::string::npos) << o.output;

  WriteFile("stream.bin", "");
  o = Invoke("--demo --render stream.bin --png r.png --dump r.dmp --text r.txt");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(ReadFile("r.dmp"), ReadFile("demo.dmp"));
  EXPECT_EQ(ReadFile("r.txt"), ReadFile("demo.txt"));
}

namespace fs = std::filesystem;
using namespace std::string_literals;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST_F(CommandLine, ARenderLeavesNothingButItsOutputs) {
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  fs::copy_file(library, "icons.kot");
  fs::create_directory("tmp");
  WriteFile("KOTA.PHO", "not a directory of hosts");
  // Text, an icon from the library and an in-band download.
  WriteFile("stream.bin",
            "Hi\r\n"
            "\x01\x0ehome        \x64\x00\x64\x00\x00\x00hHome\r"
            "\x01\x24\x08\x00\x00\x00\x04\x00got.txt\r"
            "\x01\x25"
            "ab\rd\r"s);
  const std::set<std::string> before = Listing(".");
  // Its own scratch directory goes where temporary files go: here, into tmp.
  const Outcome o = Invoke("--render stream.bin --png r.png --dump r.dmp --text r.txt",
                           "TMPDIR=" + (dir_.path() / "tmp").string());
  EXPECT_EQ(o.status, 0) << o.output;
  std::set<std::string> expected = before;
  expected.insert({"r.png", "r.dmp", "r.txt"});
  EXPECT_EQ(Listing("."), expected);
  EXPECT_TRUE(Listing("tmp").empty());
  EXPECT_EQ(ReadFile("icons.kot"), ReadFile(library));
  EXPECT_EQ(ReadFile("KOTA.PHO"), "not a directory of hosts");

  // The library's icon is drawn, the text is there.
  const std::string dump = ReadFile("r.dmp");
  ASSERT_EQ(dump.size(), platform::DumpBytes);
  EXPECT_EQ(dump[120 * 640 + 124], 12);
  EXPECT_NE(ReadFile("r.txt").find("Hi"), std::string::npos);
  // The picture is the framebuffer through the palette: no pointer over it.
  const std::vector<uint8_t> pixels = ReadPng("r.png").rgb;
  ASSERT_EQ(pixels.size(), size_t{640} * 480 * 3);
  size_t differ = 0;
  for (size_t i = 0; i < size_t{640} * 480; ++i) {
    const size_t entry = size_t{640} * 480 + static_cast<size_t>(dump[i]) * 3;
    for (size_t c = 0; c < 3; ++c)
      if (pixels[i * 3 + c] != platform::Expand6(static_cast<uint8_t>(dump[entry + c]))) ++differ;
  }
  EXPECT_EQ(differ, 0u);

  // Without a library here, the icon is the box that stands in for a missing one.
  fs::remove("icons.kot");
  EXPECT_EQ(Invoke("--render stream.bin --dump r.dmp").status, 0);
  EXPECT_EQ(ReadFile("r.dmp")[120 * 640 + 124], 0);
  EXPECT_EQ(ReadFile("r.dmp")[100 * 640 + 100], 1);
}

TEST_F(CommandLine, ARenderRefusesWhatItCannotReadOrWrite) {
  WriteFile("stream.bin", "Hi");
  fs::create_directory("folder");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  WriteFile("locked.bin", "Hi");
  fs::permissions("locked.bin", fs::perms::none);
  struct Case {
    std::string arguments;
    std::string says;
  };
  std::vector<Case> cases = {
      {"--render folder --png r.png", "kota-headless: cannot read folder: not a regular file"},
      {"--render pipe --png r.png", "kota-headless: cannot read pipe: not a regular file"},
      {"--render missing --png r.png", "kota-headless: cannot read missing: No such file"},
      {"--render stream.bin --png no/such/r.png", "kota-headless: cannot write "},
      {"--render stream.bin --dump no/such/r.dmp", "no/such/r.dmp: No such file"},
      {"--render stream.bin --text folder", "folder: Is a directory"},
  };
  // The superuser reads a file whatever its permissions say.
  if (geteuid() != 0)
    cases.push_back({"--render locked.bin", "cannot read locked.bin: Permission denied"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Invoke(c.arguments);
    EXPECT_EQ(o.status, 2) << o.output;
    EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
    // Not worded as if a script line had said it.
    EXPECT_EQ(o.output.find("--render:"), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists("r.png"));
  }
}

}  // namespace
}  // namespace kota::test
