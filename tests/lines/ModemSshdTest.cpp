// The modem calling a real OpenSSH server on loopback: the host key asked about, stored and
// checked, a changed key refused, the key login, the shell's pty, and the hang-up. The logins
// by a typed secret call a libssh host that knows the secret, since no account's password is
// known to a test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/lines/KnownHosts.h"
#include "platform/lines/LineFactory.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/peer/LoginSshHost.h"
#include "tests/peer/SshDaemon.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::platform {
namespace {

using test::LineBench;
using test::Take;
using test::TakeUntil;
using test::Type;

constexpr double Patience = 20.0;

// A modem whose SSH calls use the run directory's known hosts and the daemon's caller key,
// with no agent, against a server started for the test.
struct SshBench : LineBench {
  explicit SshBench(const std::string& keyDirectory) {
    ModemOptions options;
    options.knownHostsPath = KnownHostsPath();
    options.sshKeyDirectory = keyDirectory;
    modem = MakeModem(clock, options);
    modem->Attach(bus);
    modem->SetModemControl(true, true);
  }
  // Dials and lets the result delay pass; what the modem said up to the text awaited.
  std::string Dial(const std::string& dial, std::string_view until) {
    Type(*modem, "ATDT" + dial + "\r");
    bench_time_passes();
    return TakeUntil(*modem, until, Patience);
  }
  void bench_time_passes() { time.now += 3.1; }
  kota::test::ScopedVariable noAgent{"SSH_AUTH_SOCK", nullptr};
  std::unique_ptr<Line> modem;
};

TEST(ModemSshd, AKeyNeverSeenIsAskedAboutStoredAndThenTrusted) {
  kota::test::ScratchDirectory scratch;
  std::string why;
  auto daemon = testpeer::SshDaemon::Start(why);
  if (daemon == nullptr) GTEST_SKIP() << "no OpenSSH server to call: " << why;
  // The echo starts once the pty is raw, so what is typed comes back as it was.
  daemon->SetSession(
      "echo \"term=$TERM size=$(stty size)\"\nstty raw -echo\necho ready\nexec cat\n");
  SshBench bench(daemon->KeyDirectory());

  // No: the call ends, and nothing is stored.
  std::string said = bench.Dial(daemon->DialString(), "(Y/N)? ");
  EXPECT_NE(said.find("\r\n> The host key of [127.0.0.1]:" + std::to_string(daemon->Port()) +
                      " is not known yet.\r\n> ssh-ed25519 SHA256:"),
            std::string::npos)
      << said;
  Type(*bench.modem, "\r");
  EXPECT_EQ(TakeUntil(*bench.modem, "NO CARRIER\r\n", Patience), "N\r\nNO CARRIER\r\n");
  EXPECT_FALSE(std::filesystem::exists(KnownHostsPath()));

  // Yes: stored owner-only, and the call goes on to the shell on an 80x25 ansi pty.
  said = bench.Dial(daemon->DialString(), "(Y/N)? ");
  Type(*bench.modem, "y");
  said = TakeUntil(*bench.modem, "ready\n", Patience);
  EXPECT_TRUE(said.starts_with("Y\r\nCONNECT 9600\r\n")) << said;
  EXPECT_NE(said.find("term=ansi size=25 80\r\n"), std::string::npos) << said;
  struct stat info {};
  ASSERT_EQ(stat(KnownHostsPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(bench.modem->Status().dcd);
  const std::string text = "Hello over SSH \xff\x01\r\x80 done";
  Type(*bench.modem, text);
  EXPECT_TRUE(TakeUntil(*bench.modem, text, Patience).ends_with(text));

  // The hang-up ends the session; the next call is trusted without a question.
  bench.modem->SetModemControl(false, true);
  EXPECT_EQ(test::TakeResult(*bench.modem, Patience), "\r\nNO CARRIER\r\n");
  bench.modem->SetModemControl(true, true);
  said = bench.Dial(daemon->DialString(), "ready\n");
  EXPECT_EQ(said.find("> "), std::string::npos) << said;
  EXPECT_NE(said.find("\r\nCONNECT 9600\r\n"), std::string::npos) << said;

  // The session's end is the carrier's.
  Type(*bench.modem, std::string(1, '\x04'));
  bench.modem->SetModemControl(false, true);
  EXPECT_EQ(test::TakeResult(*bench.modem, Patience), "\r\nNO CARRIER\r\n");
}

TEST(ModemSshd, AChangedKeyIsRefusedNamingBothFingerprintsAndTheFile) {
  kota::test::ScratchDirectory scratch;
  std::string why;
  auto daemon = testpeer::SshDaemon::Start(why);
  if (daemon == nullptr) GTEST_SKIP() << "no OpenSSH server to call: " << why;
  SshBench bench(daemon->KeyDirectory());
  // Another host's line comes first; the refusal names the key stored for this one.
  std::ifstream callerKey(daemon->KeyDirectory() + "/id_ed25519.pub");
  std::string otherLine;
  std::getline(callerKey, otherLine);
  std::ofstream(KnownHostsPath()) << "[127.0.0.1]:1 " << otherLine << "\n";
  const std::string asked = bench.Dial(daemon->DialString(), "(Y/N)? ");
  const size_t first = asked.find("SHA256:");
  ASSERT_NE(first, std::string::npos) << asked;
  const std::string firstKey = asked.substr(first, 50);
  Type(*bench.modem, "Y");
  ASSERT_NE(TakeUntil(*bench.modem, "CONNECT 9600\r\n", Patience).find("CONNECT"),
            std::string::npos);
  bench.modem->SetModemControl(false, true);
  test::TakeResult(*bench.modem, Patience);
  bench.modem->SetModemControl(true, true);

  ASSERT_TRUE(daemon->ChangeHostKey(why)) << why;
  const std::string said = bench.Dial(daemon->DialString(), "NO CARRIER\r\n");
  EXPECT_NE(said.find("> REFUSED: the host key of [127.0.0.1]:"), std::string::npos) << said;
  const size_t stored = said.find("> Stored:  SHA256:");
  const size_t offered = said.find("> Offered: ssh-ed25519 SHA256:");
  ASSERT_NE(stored, std::string::npos) << said;
  ASSERT_NE(offered, std::string::npos) << said;
  EXPECT_EQ(said.substr(stored + 11, 50), firstKey);
  EXPECT_NE(said.substr(offered + 23, 50), firstKey);
  EXPECT_NE(said.find("delete its line from " + KnownHostsPath()), std::string::npos) << said;
  EXPECT_TRUE(said.ends_with("\r\nNO CARRIER\r\n")) << said;
  EXPECT_FALSE(bench.modem->Status().dcd);
}

TEST(ModemSshLogin, ATypedSecretLogsInEchoedMaskedAndIsAskedAgainWhenWrong) {
  using Method = testpeer::LoginSshHost::Method;
  struct Case {
    Method method;
    std::string prompt;  // what the modem shows before the secret is typed
    std::string secret;
  };
  const Case cases[] = {
      {Method::Password, "> Password for me@127.0.0.1: ", testpeer::LoginSshHost::Password},
      {Method::KeyboardInteractive,
       "> Door\r\n> Type the code.\r\n> Code: ", testpeer::LoginSshHost::Code},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    kota::test::ScratchDirectory scratch;
    std::string why;
    auto host = testpeer::LoginSshHost::Start(c.method, why);
    ASSERT_NE(host, nullptr) << why;
    // No key of the user's: the scratch directory has none.
    SshBench bench(std::filesystem::current_path().string());
    bench.Dial(host->DialString(), "(Y/N)? ");
    Type(*bench.modem, "Y");
    std::string said = TakeUntil(*bench.modem, c.prompt, Patience);
    ASSERT_TRUE(said.ends_with(c.prompt)) << said;
    // A wrong one is refused and asked for again.
    Type(*bench.modem, "wrong\r");
    said = TakeUntil(*bench.modem, c.prompt, Patience);
    EXPECT_TRUE(said.starts_with("*****\r\n> Not accepted.\r\n")) << said;
    EXPECT_TRUE(said.ends_with(c.prompt)) << said;
    EXPECT_EQ(host->Refused(), 1);
    Type(*bench.modem, c.secret + "\r");
    // The host greets and ends the session: the carrier goes.
    said = TakeUntil(*bench.modem, "NO CARRIER\r\n", Patience);
    EXPECT_EQ(said, std::string(c.secret.size(), '*') + "\r\nCONNECT 9600\r\n" +
                        testpeer::LoginSshHost::Welcome + "\r\nNO CARRIER\r\n");
    EXPECT_EQ(said.find(c.secret), std::string::npos);
  }
}

}  // namespace
}  // namespace kota::platform
