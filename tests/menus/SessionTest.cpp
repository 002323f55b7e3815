// End-to-end sessions of the menus: each tests/sessions/menus-*.kts runs the whole terminal on
// the headless machine in a fresh folder. The shell they open is /bin/sh with a plain prompt,
// whatever the user running the tests has.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/HeadlessFrontend.h"
#include "terminal/StartUp.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

constexpr const char* Prefix = "menus-";

class Session : public ::testing::TestWithParam<std::string> {};

TEST_P(Session, Passes) {
  const std::string text = ReadSession(GetParam());
  ScratchDirectory dir;
  ScopedVariable comspec("COMSPEC", "/bin/sh");
  ScopedVariable prompt("PS1", "$ ");
  ScopedVariable startup("ENV", nullptr);
  platform::HeadlessOptions options;
  options.scriptName = GetParam();
  const SessionResult result = RunSession(text, RunProgram, options);
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages;
}

INSTANTIATE_TEST_SUITE_P(Menus, Session, ::testing::ValuesIn(SessionNames(Prefix)),
                         [](const auto& info) { return SessionTestName(info.param, Prefix); });

}  // namespace
}  // namespace kota::test
