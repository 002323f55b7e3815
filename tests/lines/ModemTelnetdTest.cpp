// The modem calling a real telnet server: busybox telnetd on loopback, running a program that
// sends back whatever reaches it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/lines/LineFactory.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/peer/TelnetDaemon.h"

namespace kota::platform {
namespace {

using test::LineBench;
using test::Take;
using test::TakeResult;
using test::TakeUntil;
using test::Type;

constexpr double Patience = 10.0;

// The echo program: the session's terminal in raw mode, so bytes come back exactly as they
// arrived.
constexpr std::string_view EchoScript = "stty raw -echo\nexec cat\n";

// A directory with the program that the server runs for each caller, a shell script.
class EchoProgram {
 public:
  explicit EchoProgram(std::string_view script = EchoScript) {
    char pattern[] = "/tmp/kota-telnetd-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    directory_ = pattern;
    path_ = directory_ + "/echo.sh";
    std::ofstream(path_) << "#!/bin/sh\n" << script;
    chmod(path_.c_str(), 0755);
  }
  ~EchoProgram() {
    if (!directory_.empty()) std::filesystem::remove_all(directory_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

// A call to the server, with the modem on its line; the result of the dial.
struct Call {
  LineBench bench;
  std::unique_ptr<Line> modem = MakeModem(bench.clock);

  std::string Dial(const testpeer::TelnetDaemon& server) {
    modem->Attach(bench.bus);
    modem->SetModemControl(true, true);
    Type(*modem, "ATDT" + server.DialString() + "\r");
    Take(*modem);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bench.time.now += 3.1;
    return TakeResult(*modem, Patience);
  }
};

TEST(ModemTelnetd, TextGoesBothWaysThroughARealTelnetServer) {
  EchoProgram program;
  ASSERT_FALSE(program.Path().empty());
  std::string why;
  auto server = testpeer::TelnetDaemon::Start(program.Path(), why);
  if (server == nullptr) GTEST_SKIP() << "no real telnet server to call: " << why;

  LineBench bench;
  auto modem = MakeModem(bench.clock);
  modem->Attach(bench.bus);
  modem->SetModemControl(true, true);
  // A call: the dial, its echo taken, the connection made, and the result after the delay.
  const auto dial = [&] {
    Type(*modem, "ATDT" + server->DialString() + "\r");
    Take(*modem);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bench.time.now += 3.1;
    return TakeResult(*modem, Patience);
  };
  ASSERT_EQ(dial(), "\r\nCONNECT 9600\r\n");

  // This server offers echo and go-ahead suppression but never agrees to BINARY, so the line
  // stays in NVT: IAC is doubled and undoubled, and our CR goes out as CR NUL and comes back
  // as CR. The echo proves every byte passed the server's negotiation both ways.
  const std::string text = "Hello, telnet host! \xff\xfe\xfd\x80 done\r";
  Type(*modem, text);
  const std::string echoed = TakeUntil(*modem, text, Patience);
  EXPECT_TRUE(echoed.ends_with(text)) << testing::PrintToString(echoed);
  EXPECT_TRUE(modem->Status().dcd);

  // Hanging up ends the session; a second call gets a new one.
  modem->SetModemControl(false, true);
  EXPECT_EQ(TakeResult(*modem, Patience), "\r\nNO CARRIER\r\n");
  modem->SetModemControl(true, true);
  ASSERT_EQ(dial(), "\r\nCONNECT 9600\r\n");
  Type(*modem, "again\r");
  EXPECT_TRUE(TakeUntil(*modem, "again\r", Patience).ends_with("again\r"));
}

TEST(ModemTelnetd, TheServerLearnsTheWindowSize) {
  // The program waits for a key, so the size it reports is the one negotiated meanwhile.
  EchoProgram program("stty raw -echo\ndd bs=1 count=1 >/dev/null 2>&1\nstty size\nexec cat\n");
  ASSERT_FALSE(program.Path().empty());
  std::string why;
  auto server = testpeer::TelnetDaemon::Start(program.Path(), why);
  if (server == nullptr) GTEST_SKIP() << "no real telnet server to call: " << why;
  Call call;
  ASSERT_EQ(call.Dial(*server), "\r\nCONNECT 9600\r\n");
  Type(*call.modem, "?");
  const std::string size = TakeUntil(*call.modem, "25 80\n", Patience);
  EXPECT_TRUE(size.ends_with("25 80\n")) << testing::PrintToString(size);
}

}  // namespace
}  // namespace kota::platform
