// The modem against real hosts on loopback: the test peer's telnet and plain TCP hosts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/lines/LineFactory.h"
#include "platform/lines/Modem.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/peer/TelnetHost.h"

namespace kota::platform {
namespace {

using test::LineBench;
using test::Take;
using test::TakeCount;
using test::TakeResult;
using test::TakeUntil;
using test::Type;
using test::WaitFor;
using testpeer::TelnetHost;

constexpr double Patience = 10.0;  // real seconds any one step may take before it fails

std::string AllBytes() {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  return all;
}

std::vector<uint8_t> AsBytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// The bus and clock sit in the base, so they are built before the modem that uses them and
// destroyed after it.
struct Call : LineBench {
  Call() : modem(MakeModem(clock)) {
    modem->Attach(bus);
    modem->SetModemControl(true, true);
  }
  // Dials and returns the result line the modem gave once the delay had passed.
  std::string Dial(const std::string& where, double waitFirst = 0.0) {
    Type(*modem, "ATDT" + where + "\r");
    // The modem's clock stands still until it is moved below, so the result cannot slip in with
    // the echo that is thrown away here.
    Take(*modem);  // the echo
    if (waitFirst > 0) std::this_thread::sleep_for(std::chrono::duration<double>(waitFirst));
    time.now += 3.1;
    return TakeResult(*modem, Patience);
  }
  std::unique_ptr<Line> modem;
};

TEST(ModemLoopback, CallsATelnetHostAndMovesEveryByteBothWaysInBinary) {
  TelnetHost::Options options;
  options.opening = AsBytes("Welcome\r\n");
  TelnetHost host(options);
  ASSERT_TRUE(host.Listening());
  Call call;
  Type(*call.modem, "ATDT" + host.DialString() + "\r");
  // These waits pass in real time while the modem's clock stands still. With the call already up
  // and negotiated, silence at 2.8 seconds can come only from the modem's delay, not from a slow
  // connection.
  ASSERT_TRUE(host.WaitForCaller(Patience));
  ASSERT_TRUE(host.WaitForBinary(Patience));
  ASSERT_TRUE(host.WaitForQuiet(Patience));
  // Connected and negotiated, but nothing is reported before the delay.
  call.time.now += 2.8;
  EXPECT_EQ(Take(*call.modem), "ATDT" + host.DialString() + "\r");
  EXPECT_FALSE(call.modem->Status().dcd);
  call.time.now += 0.3;
  // The greeting reached the modem's side before the result was due, but it must be held until
  // after CONNECT.
  EXPECT_EQ(TakeUntil(*call.modem, "Welcome\r\n", Patience), "\r\nCONNECT 9600\r\nWelcome\r\n");
  EXPECT_TRUE(call.modem->Status().dcd);

  const std::string all = AllBytes();
  host.Send(all);
  EXPECT_EQ(TakeCount(*call.modem, all.size(), Patience), all);
  Type(*call.modem, all);
  EXPECT_EQ(host.WaitForData(all.size(), Patience), AsBytes(all));

  // Each of our requests went out once, and each of the host's got one answer at most.
  EXPECT_LE(host.Negotiations().size(), 6u);
}

TEST(ModemLoopback, APlainTcpHostGetsExactlyTheBytesTyped) {
  TelnetHost::Options options;
  options.telnet = false;
  TelnetHost host(options);
  ASSERT_TRUE(host.Listening());
  Call call;
  EXPECT_EQ(call.Dial(host.DialString()), "\r\nCONNECT 9600\r\n");
  // AllBytes ends in 0xFF, so two stand in a row here, followed by the codes for WILL ECHO. Telnet
  // handling would double or answer these; a plain host must get them as typed.
  const std::string typed = AllBytes() + "\xff\xfb\x01\r\n";  // looks like telnet, is not
  Type(*call.modem, typed);
  EXPECT_EQ(host.WaitForData(typed.size(), Patience), AsBytes(typed));
  EXPECT_EQ(host.RawReceived(), AsBytes(typed));
  // Ending on a lone IAC, which must not wait for a byte that never comes.
  const std::string all = AllBytes();
  host.Send(all);
  EXPECT_EQ(TakeCount(*call.modem, all.size(), Patience), all);
}

TEST(ModemLoopback, DialsAnIpv6Host) {
  TelnetHost::Options options;
  options.ipv6 = true;
  TelnetHost host(options);
  if (!host.Listening()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  Call call;
  EXPECT_EQ(call.Dial(host.DialString()), "\r\nCONNECT 9600\r\n");
  host.Send("over six");
  EXPECT_EQ(TakeCount(*call.modem, 8, Patience), "over six");
}

TEST(ModemLoopback, AHostThatHangsUpLeavesEverythingItSentThenNoCarrier) {
  TelnetHost host;
  Call call;
  EXPECT_EQ(call.Dial(host.DialString()), "\r\nCONNECT 9600\r\n");
  // The burst contains CR and 0xFF, so binary has to be agreed before it is sent; outside binary,
  // telnet treats CR specially.
  ASSERT_TRUE(host.WaitForBinary(Patience));
  // More than the modem's queue holds, so TCP has to hold the rest back.
  std::string burst;
  // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one, so byte 256 is 1 where
  // byte 0 is 0, and a lost block shows.
  for (int i = 0; i < 300000; ++i) burst.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
  host.Send(burst);
  host.HangUp();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The host has hung up by now, but carrier stays on until its data is read, and NO CARRIER
  // follows the last byte.
  EXPECT_TRUE(call.modem->Status().dcd);  // still data to read
  EXPECT_EQ(TakeCount(*call.modem, burst.size(), Patience), burst);
  EXPECT_EQ(TakeUntil(*call.modem, "\r\nNO CARRIER\r\n", Patience), "\r\nNO CARRIER\r\n");
  EXPECT_FALSE(call.modem->Status().dcd);
}

TEST(ModemLoopback, HangingUpReachesTheHost) {
  struct Case {
    const char* name;
    void (*hangUp)(Call&);
    std::string answered;
  };
  const Case cases[] = {
      {"DTR dropped", [](Call& c) { c.modem->SetModemControl(false, true); }, "\r\nNO CARRIER\r\n"},
      {"escape and ATH",
       [](Call& c) {
         // The escape counts only with silence on both sides of it, so the clock moves 1.2 seconds
         // before and after the pluses. The answer is then OK for the escape, the echo of ATH and
         // its own OK; the pluses are not echoed.
         c.time.now += 1.2;
         Type(*c.modem, "+++");
         c.time.now += 1.2;
         Type(*c.modem, "ATH\r");
       },
       "\r\nOK\r\nATH\r\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelnetHost host;
    Call call;
    EXPECT_EQ(call.Dial(host.DialString()), "\r\nCONNECT 9600\r\n");
    ASSERT_TRUE(host.WaitForCaller(Patience));
    c.hangUp(call);
    EXPECT_EQ(Take(*call.modem), c.answered);
    // The modem answers at once, but the host learns of it over a real socket, so this one waits.
    EXPECT_TRUE(host.WaitForCallerGone(Patience));
    EXPECT_FALSE(call.modem->Status().dcd);
  }
}

TEST(ModemLoopback, TheEscapeKeepsTheCallAndAtoResumesIt) {
  TelnetHost host;
  Call call;
  EXPECT_EQ(call.Dial(host.DialString()), "\r\nCONNECT 9600\r\n");
  ASSERT_TRUE(host.WaitForBinary(Patience));
  call.time.now += 1.2;
  Type(*call.modem, "+++");
  call.time.now += 1.2;
  EXPECT_EQ(Take(*call.modem), "\r\nOK\r\n");
  // Sent in command mode, this text must wait in the modem and appear only after the CONNECT that
  // ATO gives.
  host.Send("while away");
  EXPECT_TRUE(call.modem->Status().dcd);
  Type(*call.modem, "ATO\r");
  EXPECT_EQ(TakeUntil(*call.modem, "while away", Patience), "ATO\r\r\nCONNECT 9600\r\nwhile away");
  Type(*call.modem, "back");
  // The pluses went to the host as data before they took effect: three and the four of "back" make
  // 7. ATO was a command and must not arrive.
  EXPECT_EQ(host.WaitForData(7, Patience), AsBytes("+++back"));
}

// raw:// carries bytes as they are: what a telnet host would mean by IAC and CR NUL (and the
// modem's own CR NUL and IAC doubling) never happens, both ways.
TEST(ModemLoopback, TheRawRoadCarriesEveryByteUnchanged) {
  TelnetHost::Options options;
  options.telnet = false;
  TelnetHost host(options);
  ASSERT_TRUE(host.Listening());
  Call call;
  ASSERT_EQ(call.Dial("raw://127.0.0.1:" + std::to_string(host.Port())), "\r\nCONNECT 9600\r\n");
  ASSERT_TRUE(host.WaitForCaller(Patience));
  const std::string telnetLike = std::string("\xff\xfb\x01\xff\xfd\x18\xff\xff\r\0x\r\n\xff", 15);
  const std::string stream = telnetLike + AllBytes() + telnetLike;
  host.SendRaw(AsBytes(stream));
  EXPECT_EQ(TakeCount(*call.modem, stream.size(), Patience), stream);
  for (char c : stream) {
    ASSERT_TRUE(WaitFor([&] { return call.modem->TransmitReady(); }, Patience));
    call.modem->Transmit(static_cast<uint8_t>(c));
  }
  ASSERT_TRUE(WaitFor([&] { return host.RawReceived().size() >= stream.size(); }, Patience));
  EXPECT_EQ(host.RawReceived(), AsBytes(stream));  // nothing answered, nothing escaped
  EXPECT_TRUE(host.Negotiations().empty());
}

TEST(ModemLoopback, FailedCallsGiveTheirResults) {
  testpeer::SilentHost silent;
  ASSERT_TRUE(silent.Listening());
  struct Case {
    std::string where;
    double answerAfter;  // virtual seconds until the result may come
    std::string result;
  };
  const Case cases[] = {
      {"127.0.0.1:" + std::to_string(testpeer::UnusedPort()), 3.1, "\r\nBUSY\r\n"},
      {silent.DialString(), 30.1, "\r\nNO ANSWER\r\n"},
      // Refused before any lookup, with the reason.
      {"no_such..host", 3.1, "\r\nBAD HOST NAME\r\n\r\nNO CARRIER\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    LineBench bench;
    auto modem = MakeModem(bench.clock);
    Type(*modem, "ATDT" + c.where + "\r");
    Take(*modem);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bench.time.now += c.answerAfter;
    EXPECT_EQ(TakeUntil(*modem, c.result, Patience), c.result);
    EXPECT_FALSE(modem->Status().dcd);
  }
}

}  // namespace
}  // namespace kota::platform
