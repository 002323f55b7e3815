// kota-headless's command line, when the executable has been built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/headless/ScreenCapture.h"
#include "tests/headless/SessionSupport.h"

namespace kota::test {
namespace {

const std::string Executable = KOTA_BINARY_DIR "/app/kota-headless";

struct Outcome {
  int status = -1;
  std::string output;  // standard output and error together
};

Outcome Invoke(const std::string& arguments) {
  Outcome o;
  std::FILE* p = popen((Executable + " " + arguments + " 2>&1").c_str(), "r");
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
      {"--render missing.bin", "missing.bin"},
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

}  // namespace
}  // namespace kota::test
