// The host's telnet engine against the terminal's own, and on its own for what a caller may try.
#include "tools/kota-host/TelnetServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/lines/Telnet.h"

namespace kota::host {
namespace {

std::span<const uint8_t> Span(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Runs both engines against each other until neither has anything more to say.
struct Pair {
  TelnetServer host;
  platform::Telnet caller;
  std::string callerData;  // what the caller's engine passed on as data

  void Settle(std::string toCaller) {
    for (int round = 0; round < 20 && !toCaller.empty(); ++round) {
      std::vector<uint8_t> data(toCaller.size() + 8);
      const auto step = caller.Decode(Span(toCaller), data);
      callerData.append(reinterpret_cast<const char*>(data.data()), step.produced);
      ASSERT_EQ(step.consumed, toCaller.size());
      const auto replies = caller.Replies();
      const std::string toHost(replies.begin(), replies.end());
      caller.ClearReplies();
      std::string hostData;
      toCaller.clear();
      host.Decode(Span(toHost), hostData, toCaller);
      EXPECT_EQ(hostData, "");
    }
    EXPECT_TRUE(toCaller.empty()) << "the engines kept negotiating";
  }
};

TEST(TelnetServer, SettlesWithTheTerminalOnEchoSuppressGoAheadAndBinary) {
  Pair p;
  p.Settle(p.host.Opening());
  EXPECT_TRUE(p.host.Echoing());
  EXPECT_TRUE(p.host.BinaryToCaller());
  EXPECT_TRUE(p.host.BinaryFromCaller());
  EXPECT_TRUE(p.caller.RemoteEcho());
  EXPECT_TRUE(p.caller.BinaryReceive());
  EXPECT_TRUE(p.caller.BinaryTransmit());
  EXPECT_EQ(p.callerData, "");
  // Every byte value then crosses unchanged, IAC doubled on the way.
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string wire;
  p.host.Encode(all, wire);
  EXPECT_EQ(wire.size(), 257u);
  p.Settle(wire);
  EXPECT_EQ(p.callerData, all);
}

TEST(TelnetServer, RefusesOtherOptionsAndAnswersOnlyChanges) {
  using T = TelnetServer;
  struct Case {
    const char* what;
    std::string in;
    std::string replies;
  };
  auto iac = [](uint8_t c, uint8_t o) { return std::string{char(T::Iac), char(c), char(o)}; };
  const std::vector<Case> cases = {
      {"terminal type asked of us", iac(T::Do, 24), iac(T::Wont, 24)},
      {"window size offered", iac(T::Will, 31), iac(T::Dont, 31)},
      {"binary asked twice: one answer", iac(T::Do, 0) + iac(T::Do, 0), iac(T::Will, 0)},
      {"binary offered", iac(T::Will, 0), iac(T::Do, 0)},
      {"turning off what is off: silence", iac(T::Dont, 0) + iac(T::Wont, 1), ""},
      {"on, then off", iac(T::Will, 3) + iac(T::Wont, 3), iac(T::Do, 3) + iac(T::Dont, 3)},
      {"a sub-negotiation is skipped whole",
       std::string{char(T::Iac), char(T::Sb), 24, 1, char(T::Iac), char(T::Iac), char(T::Iac),
                   char(T::Se)},
       ""},
  };
  for (const Case& c : cases) {
    TelnetServer host;
    std::string data, replies;
    host.Decode(Span(c.in), data, replies);
    EXPECT_EQ(replies, c.replies) << c.what;
    EXPECT_EQ(data, "") << c.what;
  }
}

TEST(TelnetServer, DataOutsideBinary) {
  TelnetServer host;
  std::string data, replies;
  // From the caller: CR NUL is a CR, CR LF stays, a doubled IAC is one data byte, and a cut
  // anywhere changes nothing.
  const std::string in = std::string("a\r\0b\r\nc\xff\xff", 9);
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    TelnetServer h;
    std::string d, r;
    h.Decode(Span(in.substr(0, cut)), d, r);
    h.Decode(Span(in.substr(cut)), d, r);
    EXPECT_EQ(d, "a\rb\r\nc\xff") << "cut at " << cut;
  }
  // To the caller: CR NUL, IAC doubled.
  std::string out;
  host.Encode("x\r\xff", out);
  EXPECT_EQ(out, std::string("x\r\0\xff\xff", 5));
}

// What a watcher of the negotiations is given: each one the caller sent, in order, however the
// stream is cut, and the data and replies the same as without a watcher.
TEST(TelnetServer, ShowsEveryNegotiationItIsSentHoweverCut) {
  using T = TelnetServer;
  const std::string in = std::string{'a',
                                     char(T::Iac),
                                     char(T::Do),
                                     0,
                                     'b',
                                     char(T::Iac),
                                     char(T::Sb),
                                     24,
                                     char(T::Iac),
                                     char(T::Iac),
                                     1,
                                     char(T::Iac),
                                     char(T::Se),
                                     char(T::Iac),
                                     char(T::Will),
                                     3,
                                     char(T::Iac),
                                     char(T::Dont),
                                     0,
                                     'c'};
  const std::vector<std::array<uint8_t, 3>> expected = {
      {T::Iac, T::Do, 0}, {T::Iac, T::Will, 3}, {T::Iac, T::Dont, 0}};
  std::string plainData, plainReplies;
  TelnetServer plain;
  plain.Decode(Span(in), plainData, plainReplies);
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    TelnetServer host;
    std::string data, replies;
    std::vector<std::array<uint8_t, 3>> seen;
    host.Decode(Span(in.substr(0, cut)), data, replies, &seen);
    host.Decode(Span(in.substr(cut)), data, replies, &seen);
    EXPECT_EQ(seen, expected) << "cut at " << cut;
    EXPECT_EQ(data, "abc") << "cut at " << cut;
    EXPECT_EQ(data, plainData);
    EXPECT_EQ(replies, plainReplies);
  }
}

}  // namespace
}  // namespace kota::host
