#pragma once
// Headless sessions in tests: a script given as text run in the current directory, and the
// scripted sessions kept in tests/sessions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/headless/HeadlessMachine.h"
#include "platform/headless/Script.h"

namespace kota::test {

struct SessionResult {
  int status = -1;
  std::string messages;  // every report, a line each
};

// Parses and runs a script in the current directory.
inline SessionResult RunSession(std::string_view text, const platform::Program& program,
                                platform::HeadlessOptions options = {}) {
  platform::Script script;
  platform::ScriptError error;
  if (!platform::ParseScript(text, script, error)) {
    ADD_FAILURE() << "script line " << error.line << ": " << error.message;
    return {};
  }
  SessionResult result;
  options.report = [&](std::string_view m) {
    result.messages += m;
    result.messages += '\n';
  };
  result.status = platform::RunHeadless(script, options, program);
  return result;
}

inline std::filesystem::path SessionFolder() {
  return std::filesystem::path(KOTA_SOURCE_DIR) / "tests" / "sessions";
}

// The session files whose names start with the prefix, in order.
inline std::vector<std::string> SessionNames(std::string_view prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(SessionFolder(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".kts")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadSession(const std::string& name) {
  std::ifstream in(SessionFolder() / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A test's name for a session file: without its prefix and ".kts", '-' as '_'.
inline std::string SessionTestName(const std::string& file, std::string_view prefix) {
  std::string name = file.substr(prefix.size(), file.size() - prefix.size() - 4);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace kota::test
