// End-to-end sessions of the host protocol: each tests/sessions/protocol-*.kts runs the whole
// terminal on the headless machine, with the default icon library beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/headless/HeadlessFrontend.h"
#include "protocol/Icons.h"
#include "terminal/StartUp.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* Prefix = "protocol-";

class SessionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SessionTest, Passes) {
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  const std::string text = ReadSession(GetParam());

  ScratchDirectory dir;
  fs::create_directory("run");
  fs::current_path("run");
  fs::copy_file(library, IconLibraryFileName);
  platform::HeadlessOptions options;
  options.scriptName = GetParam();
  const SessionResult result = RunSession(text, RunProgram, options);
  fs::current_path(dir.path());
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages;
}

INSTANTIATE_TEST_SUITE_P(Protocol, SessionTest, ::testing::ValuesIn(SessionNames(Prefix)),
                         [](const auto& info) { return SessionTestName(info.param, Prefix); });

}  // namespace
}  // namespace kota::test
