// End-to-end sessions of the terminal core: each tests/sessions/core-*.kts runs the whole
// terminal on the headless machine in a fresh folder. A first line "# headless: --no-mouse"
// runs it without a mouse driver.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/HeadlessFrontend.h"
#include "terminal/StartUp.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

constexpr const char* Prefix = "core-";

class Session : public ::testing::TestWithParam<std::string> {};

TEST_P(Session, Passes) {
  const std::string text = ReadSession(GetParam());
  ScratchDirectory dir;
  platform::HeadlessOptions options;
  options.scriptName = GetParam();
  options.mouse = !text.starts_with("# headless: --no-mouse");
  const SessionResult result = RunSession(text, RunProgram, options);
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages;
}

INSTANTIATE_TEST_SUITE_P(Core, Session, ::testing::ValuesIn(SessionNames(Prefix)),
                         [](const auto& info) { return SessionTestName(info.param, Prefix); });

}  // namespace
}  // namespace kota::test
