// End-to-end sessions of the terminal core: each tests/sessions/core-*.kts runs the whole
// terminal on the headless machine in a fresh folder. A first line "# headless: --no-mouse"
// runs it without a mouse driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/StartUp.h"
#include "platform/headless/HeadlessFrontend.h"
#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/Script.h"
#include "tests/core/CoreFixture.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

fs::path SessionFolder() {
  return fs::path(KOTA_SOURCE_DIR) / "tests" / "sessions";
}

std::vector<std::string> SessionNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(SessionFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("core-") && name.ends_with(".kts")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Session : public ::testing::TestWithParam<std::string> {};

TEST_P(Session, Passes) {
  std::ifstream in(SessionFolder() / GetParam(), std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  platform::Script script;
  platform::ScriptError error;
  ASSERT_TRUE(platform::ParseScript(text, script, error)) << error.line << ": " << error.message;

  ScratchDirectory dir;
  std::string messages;
  platform::HeadlessOptions options;
  options.scriptName = GetParam();
  options.mouse = !text.starts_with("# headless: --no-mouse");
  options.report = [&](std::string_view m) {
    messages += m;
    messages += '\n';
  };
  EXPECT_EQ(platform::RunHeadless(script, options, RunProgram), platform::ExitPassed) << messages;
}

INSTANTIATE_TEST_SUITE_P(Core, Session, ::testing::ValuesIn(SessionNames()), [](const auto& info) {
  std::string name = info.param.substr(5, info.param.size() - 9);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
}  // namespace kota::test
