// End-to-end sessions of the host protocol: each tests/sessions/protocol-*.kts runs the whole
// terminal on the headless machine, with the default icon library beside it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/StartUp.h"
#include "platform/headless/HeadlessFrontend.h"
#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/Script.h"
#include "protocol/Icons.h"
#include "tests/protocol/ProtocolFixture.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SessionNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry :
       fs::directory_iterator(fs::path(KOTA_SOURCE_DIR) / "tests" / "sessions", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("protocol-") && name.ends_with(".kts")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SessionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SessionTest, Passes) {
  const fs::path source = fs::path(KOTA_SOURCE_DIR) / "tests" / "sessions" / GetParam();
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  std::ifstream in(source);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  platform::Script script;
  platform::ScriptError error;
  ASSERT_TRUE(platform::ParseScript(text, script, error)) << error.line << ": " << error.message;

  ScratchDirectory dir;
  fs::create_directory("run");
  fs::current_path("run");
  fs::copy_file(library, IconLibraryFileName);
  std::string messages;
  platform::HeadlessOptions options;
  options.scriptName = GetParam();
  options.report = [&](std::string_view m) {
    messages += m;
    messages += '\n';
  };
  const int status = platform::RunHeadless(script, options, RunProgram);
  fs::current_path(dir.path());
  EXPECT_EQ(status, platform::ExitPassed) << messages;
}

INSTANTIATE_TEST_SUITE_P(Protocol, SessionTest, ::testing::ValuesIn(SessionNames()),
                         [](const auto& info) {
                           std::string name = info.param.substr(9, info.param.size() - 13);
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace kota::test
