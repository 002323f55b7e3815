// What a call asks the user while the modem dials it: shown as the modem's own output once the
// result would be due, answered by what the user types (a secret echoed masked), handed to the
// call, and the dial goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/lines/Modem.h"
#include "tests/lines/FakeLink.h"
#include "tests/lines/LineTestSupport.h"

namespace kota::platform {
namespace {

using test::FakeDialer;
using test::LineBench;
using test::Take;
using test::Type;
using Kind = LinkQuestion::Kind;
using State = HostLink::State;

struct PromptBench : LineBench {
  PromptBench() : modem(clock, ModemOptions{}, dialer.Dialer()) {
    modem.Attach(bus);
    modem.SetModemControl(true, true);
  }
  // Dials a call that asks the given questions; returns it with the dial's echo taken.
  test::FakeCall& Dial(std::initializer_list<LinkQuestion> questions) {
    Type(modem, "ATDTssh://bbs.example\r");
    Take(modem);
    test::FakeCall& call = *dialer.calls.back();
    call.questions.assign(questions);
    return call;
  }
  std::string Say(std::string_view text) {
    Type(modem, text);
    return Take(modem);
  }
  FakeDialer dialer;
  Modem modem;
};

TEST(ModemPrompt, ASecretIsAskedAfterTheDelayEchoedMaskedAndHandedToTheCall) {
  PromptBench bench;
  test::FakeCall& call = bench.Dial({{Kind::Notice, "The host says hello."},
                                     {Kind::Secret, "Sign-in for me\nPassword for me@bbs: "}});
  bench.time.now += 1.0;
  EXPECT_EQ(Take(bench.modem), "");  // a dial settles before anything is said
  bench.time.now += 2.1;
  EXPECT_EQ(Take(bench.modem),
            "\r\n> The host says hello.\r\n> Sign-in for me\r\n> Password for me@bbs: ");
  // The user takes their time: no answer timeout runs meanwhile.
  bench.time.now += 300.0;
  EXPECT_EQ(bench.Say("pa\x7fw\x01\xe9 rd"), "**\b \b****");
  EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Dialing);
  EXPECT_TRUE(call.answers.empty());
  EXPECT_EQ(bench.Say("\r"), "");
  ASSERT_EQ(call.answers.size(), 1u);
  EXPECT_EQ(call.answers[0], "pw rd");
  // The call goes on from the answer, and its result is reported as soon as it comes.
  call.state = State::Connected;
  EXPECT_EQ(Take(bench.modem), "\r\nCONNECT 9600\r\n");
}

TEST(ModemPrompt, OnlyYIsAYesAndEscapeAbandonsTheCall) {
  struct Case {
    Kind kind;
    std::string typed;
    std::string echo;
    std::vector<std::string> answers;
  };
  const Case cases[] = {
      {Kind::YesNo, "y", "Y", {"Y"}},
      {Kind::YesNo, "Y", "Y", {"Y"}},
      {Kind::YesNo, "\r", "N", {"N"}},
      {Kind::YesNo, "j", "N", {"N"}},
      {Kind::Text, "me\r", "me", {"me"}},
      {Kind::Text, "\r", "", {""}},
      {Kind::Secret, "ab\x1b", "**\r\nNO CARRIER\r\n", {}},
      {Kind::YesNo, "\x03", "\r\nNO CARRIER\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    PromptBench bench;
    test::FakeCall& call = bench.Dial({{c.kind, "Go on? "}});
    bench.time.now += 3.1;
    EXPECT_EQ(Take(bench.modem), "\r\n> Go on? ");
    EXPECT_EQ(bench.Say(c.typed), c.echo);
    EXPECT_EQ(call.answers, c.answers);
    EXPECT_EQ(call.hungUp, c.answers.empty());
  }
}

TEST(ModemPrompt, ANoticeOfARefusedCallComesBeforeNoCarrier) {
  PromptBench bench;
  test::FakeCall& call = bench.Dial({{Kind::Notice, "REFUSED: the key has changed.\nStored: a"}});
  call.state = State::Rejected;
  bench.time.now += 3.1;
  EXPECT_EQ(Take(bench.modem),
            "\r\n> REFUSED: the key has changed.\r\n> Stored: a\r\nNO CARRIER\r\n");
  EXPECT_FALSE(bench.modem.Status().dcd);
}

}  // namespace
}  // namespace kota::platform
