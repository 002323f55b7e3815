// A password typed for an SSH login on the terminal's screen, with capture on: the whole
// terminal on the headless machine with the built-in modem calls a loopback SSH host by hand;
// the capture holds the modem's prompt with the password masked, and the password nowhere.
#include <gtest/gtest.h>

#include <string>

#include "terminal/StartUp.h"
#include "tests/peer/LoginSshHost.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/Sessions.h"

namespace kota::test {
namespace {

using testpeer::LoginSshHost;

TEST(SshCapture, ThePasswordIsMaskedOnTheScreenAndNeverCaptured) {
  ScratchDirectory dir;
  ScopedVariable noAgent("SSH_AUTH_SOCK", nullptr);
  std::string why;
  auto host = LoginSshHost::Start(LoginSshHost::Method::Password, why);
  ASSERT_NE(host, nullptr) << why;
  const std::string password = LoginSshHost::Password;
  const std::string script =
      // Capture on, back to a cleared terminal screen.
      "key F1\n"
      "click 230 152\n"
      "expect-text 10 28 \"Capture File (ON)       \"\n"
      "key Esc\n"
      "key \"ATDT" +
      host->DialString() +
      "\" Enter\n"
      "wait-text 5 1 \"> Trust this key and go on (Y/N)? \" 20\n"
      "key \"y\"\n"
      "wait-text 6 1 \"> Password for me@127.0.0.1: \" 20\n"
      "key \"" +
      password +
      "\" Enter\n"
      "wait-text 7 1 \"CONNECT\" 20\n"
      "wait-text 10 1 \"NO CARRIER\" 20\n"
      "expect-text 6 1 \"> Password for me@127.0.0.1: " +
      std::string(password.size(), '*') +
      "\"\n"
      // Capture off: the file is written.
      "key F1\n"
      "click 230 152\n"
      "expect-text 10 28 \"Capture File (OFF)      \"\n";
  platform::HeadlessOptions options;
  options.line = "modem";
  const SessionResult result = RunSession(script, RunProgram, options);
  EXPECT_EQ(result.status, platform::ExitPassed) << result.messages;
  const std::string captured = ReadFile("KOTA.CAP");
  EXPECT_NE(captured.find("> Password for me@127.0.0.1: " + std::string(password.size(), '*')),
            std::string::npos)
      << captured;
  EXPECT_NE(captured.find(LoginSshHost::Welcome), std::string::npos) << captured;
  EXPECT_EQ(captured.find(password), std::string::npos) << captured;
}

}  // namespace
}  // namespace kota::test
