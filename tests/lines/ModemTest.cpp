/*
 * Drives a Modem from both ends, with a settable clock and scripted calls in place of real time
 * and a real network. Commands and data go in as typed bytes, and what the modem answers is taken
 * out and compared byte for byte, echo included. The host's end is the FakeCall that the dialer
 * records: a test sets its state, sends data from it and reads what reached it. A result becomes
 * due when the test moves the time on, and shows when the modem is next polled. Table cases that
 * drive a modem each get a new one, since echo, result format and mode carry over from one command
 * to the next.
 */
#include "platform/lines/Modem.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/lines/PhoneBook.h"
#include "platform/machine/FastPaths.h"
#include "tests/lines/FakeLink.h"
#include "tests/lines/LineTestSupport.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::platform {
namespace {

using test::FakeDialer;
using test::LineBench;
using test::Take;
using test::Type;
using State = HostLink::State;

// A modem ready for commands as soon as it is built: attached to the bus, with both modem control
// inputs raised. The start is a time of day in seconds, so a test can begin shortly before
// midnight and have its delays run across it.
struct ModemBench : LineBench {
  explicit ModemBench(double start = 1000.0, ModemOptions options = {})
      : LineBench(start), modem(clock, options, dialer.Dialer()) {
    modem.Attach(bus);
    // The first argument is DTR, which the hang-up tests lower again to end a call.
    modem.SetModemControl(true, true);
  }
  // Types text and returns everything the modem answered.
  std::string Say(std::string_view text) {
    Type(modem, text);
    return Take(modem);
  }
  // Wraps as a time of day does: from SecondsPerDay - 1.5, a wait of 2.8 ends at 1.3. The single
  // subtraction is enough for waits of up to a day.
  void Wait(double seconds) {
    time.now += seconds;
    if (time.now >= SecondsPerDay) time.now -= SecondsPerDay;
  }
  // Dials, lets the call connect and the delay pass; the call is then online.
  test::FakeCall& Connect() {
    // Has to be set before the dial, which is when the call is made and takes this state.
    dialer.firstState = State::Connected;
    Say("ATDT bbs.example:2323\r");
    // Just past the delay: elsewhere nothing has come at 2.9 seconds and the result is there at
    // 3.1. Say has already taken the echo, so the result stands alone.
    Wait(3.1);
    EXPECT_EQ(Take(modem), "\r\nCONNECT 9600\r\n");
    // Refers to the newest call, which the dialer keeps in its list; the tests use it to play the
    // host.
    return *dialer.calls.back();
  }
  // Declared before the modem because the modem's constructor asks it for the dial function; in
  // the other order it would be used before it exists. It also outlives the modem, as members are
  // destroyed in reverse order.
  FakeDialer dialer;
  Modem modem;
};

// Each case is a session: the strings are typed in turn to one modem, and their echoes and answers
// are joined into one expected string. "AT\r" gives its own echo "AT\r" and then "\r\nOK\r\n",
// hence the doubled CR in the table.
TEST(ModemCommands, AreEchoedAndAnswered) {
  struct Case {
    std::vector<std::string> typed;
    std::string answered;
  };
  // A setting counts from its own result on, but the echo was made while typing: ATE0 is still
  // echoed, ATV0 already answers "0\r", and ATQ1 says nothing. Text before AT is ignored, a line
  // without AT gets no answer, and A/ repeats the last command without waiting for a CR. Two
  // backspaces take XY away again, leaving a plain AT. The last two cases stand on either side of
  // the limit: CommandLineLimit characters after AT are accepted, one more is an ERROR.
  const Case cases[] = {
      {{"AT\r"}, "AT\r\r\nOK\r\n"},
      {{"at\r"}, "at\r\r\nOK\r\n"},
      {{"noise AT\r"}, "noise AT\r\r\nOK\r\n"},
      {{"\r", "A\r"}, "\rA\r"},
      {{"AT\r\n"}, "AT\r\r\nOK\r\n\n"},
      {{"AT E1 V1 Q0\r"}, "AT E1 V1 Q0\r\r\nOK\r\n"},
      {{"ATE0\r", "AT\r"}, "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
      {{"ATV0\r", "AT\r", "ATJ\r"}, "ATV0\r0\rAT\r0\rATJ\r4\r"},
      {{"ATQ1\r", "AT\r", "ATQ0\r"}, "ATQ1\rAT\rATQ0\r\r\nOK\r\n"},
      {{"ATE0V0\r", "ATZ\r", "AT\r"}, "ATE0V0\r0\r\r\nOK\r\nAT\r\r\nOK\r\n"},
      {{"ATE0\r", "AT&F\r", "AT\r"}, "ATE0\r\r\nOK\r\n\r\nOK\r\nAT\r\r\nOK\r\n"},
      {{"ATH\r", "ATH0\r", "ATH1\r"}, "ATH\r\r\nOK\r\nATH0\r\r\nOK\r\nATH1\r\r\nERROR\r\n"},
      {{"ATE2\r"}, "ATE2\r\r\nERROR\r\n"},
      {{"ATFOO\r"}, "ATFOO\r\r\nERROR\r\n"},
      {{"ATO\r"}, "ATO\r\r\nERROR\r\n"},
      {{"ATM1L2X4&C1&D2\r"}, "ATM1L2X4&C1&D2\r\r\nOK\r\n"},
      {{"AT&Q\r"}, "AT&Q\r\r\nERROR\r\n"},
      {{"ATS2?\r"}, "ATS2?\r\r\n043\r\n\r\nOK\r\n"},
      {{"ATS12=100S12?\r"}, "ATS12=100S12?\r\r\n100\r\n\r\nOK\r\n"},
      {{"ATS300=1\r", "ATS7=256\r", "ATS7\r"},
       "ATS300=1\r\r\nERROR\r\nATS7=256\r\r\nERROR\r\nATS7\r\r\nERROR\r\n"},
      {{"ATXY\x08\x08\r"}, "ATXY\x08\x08\r\r\nOK\r\n"},
      {{"ATV0\r", "A/"}, "ATV0\r0\rA/0\r"},
      {{"AT" + std::string(Modem::CommandLineLimit, ' ') + "\r"},
       "AT" + std::string(Modem::CommandLineLimit, ' ') + "\r\r\nOK\r\n"},
      {{"AT" + std::string(Modem::CommandLineLimit + 1, ' ') + "\r", "AT\r"},
       "AT" + std::string(Modem::CommandLineLimit + 1, ' ') + "\r\r\nERROR\r\nAT\r\r\nOK\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    // New for each case, or an ATE0 or ATQ1 would silence the cases that follow.
    ModemBench bench;
    std::string answered;
    for (const std::string& typed : c.typed) answered += bench.Say(typed);
    EXPECT_EQ(answered, c.answered);
    // None of these commands may place a call, not even the refused ones.
    EXPECT_TRUE(bench.dialer.calls.empty());
  }
}

// A line of 128 KiB, typed as a terminal types (its echo read as it comes), is refused like any
// line too long, and the next line is read as ever.
TEST(ModemCommands, AHugeLineIsRefusedAndTheNextIsRead) {
  ModemBench bench;
  std::string answered = bench.Say("AT");
  const std::string chunk(1024, 'A');
  // 128 chunks of 1024 characters; Say empties the modem after each, so the echo does not pile up.
  for (int i = 0; i < 128; ++i) answered += bench.Say(chunk);
  answered += bench.Say("\r");
  // The characters beyond the limit are still echoed one for one. The ERROR comes once, at the CR,
  // not where the limit was passed.
  EXPECT_EQ(answered, "AT" + std::string(128 * 1024, 'A') + "\r\r\nERROR\r\n");
  EXPECT_EQ(bench.Say("AT\r"), "AT\r\r\nOK\r\n");
  EXPECT_TRUE(bench.dialer.calls.empty());
}

// Checks the parser by itself, without a modem. The target is compared for valid strings alone;
// what a refused string leaves in it is not laid down here.
TEST(ModemCommands, DialStringsNameAHost) {
  struct Case {
    const char* dial;
    bool valid;
    DialTarget target;
  };
  // Blanks are dropped wherever they stand, so ": 2 3 " is port 23, and so are the T or P in front
  // and trailing commas and semicolons. Without a port, telnet gets 23 and ssh 22. The flag after
  // the port is true where the host is a literal address. An IPv6 address may stand without
  // brackets when it has no port, but "1:2:3" is neither an address nor a host with a port. Ports
  // run from 1 to 65535.
  const Case cases[] = {
      {"127.0.0.1", true, {Road::Telnet, "127.0.0.1", 23, true, "", {}}},
      {"T127.0.0.1:2323", true, {Road::Telnet, "127.0.0.1", 2323, true, "", {}}},
      {"Tbbs.example.com", true, {Road::Telnet, "bbs.example.com", 23, false, "", {}}},
      {" t bbs . example . com : 2 3 ", true, {Road::Telnet, "bbs.example.com", 23, false, "", {}}},
      {"P host-1_a,,;", true, {Road::Telnet, "host-1_a", 23, false, "", {}}},
      {"BBS.EXAMPLE.COM:65535", true, {Road::Telnet, "BBS.EXAMPLE.COM", 65535, false, "", {}}},
      {"T[::1]:2323", true, {Road::Telnet, "::1", 2323, true, "", {}}},
      {"[::1]", true, {Road::Telnet, "::1", 23, true, "", {}}},
      {"Tssh://127.0.0.1", true, {Road::Ssh, "127.0.0.1", 22, true, "", {}}},
      {"SSH://bbs@Board.example:2222", true, {Road::Ssh, "Board.example", 2222, false, "bbs", {}}},
      {"ssh://new.user_1@[::1]:22", true, {Road::Ssh, "::1", 22, true, "new.user_1", {}}},
      {"ssh://", false, {}},
      {"ssh://@host", false, {}},
      {"ssh://us er@host", false, {}},
      {"ssh://a;b@host", false, {}},
      {"ssh://host:70000", false, {}},
      {"::1", true, {Road::Telnet, "::1", 23, true, "", {}}},
      {"T", false, {}},
      {"", false, {}},
      {"T5551234", false, {}},  // a phone number, not an address to call
      {"555-1234", false, {}},
      {"1.2.3", false, {}},
      {"host:0", false, {}},
      {"host:65536", false, {}},
      {"host:", false, {}},
      {"host:2x", false, {}},
      {"[::1", false, {}},
      {"[zz]:23", false, {}},
      {"[::1]x", false, {}},
      {"1:2:3", false, {}},
      {"a..b", false, {}},
      {"bad*name", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dial);
    DialTarget target;
    EXPECT_EQ(ParseDialString(c.dial, target) == DialProblem::None, c.valid);
    if (c.valid) {
      EXPECT_EQ(target, c.target);
    }
  }
}

// Each outcome is already fixed when the dial is made, yet nothing may show before the delay has
// passed. It is tried with verbose and numeric results and at two times of day.
TEST(ModemDial, ReportsEveryResultOnlyAfterTheDelay) {
  struct Case {
    State outcome;
    const char* dial;
    std::string verbose;
    std::string numeric;
  };
  // The reason for a number that is not in the book belongs to the verbose form: numeric results
  // give the plain "3\r". The state in that row plays no part, as no call is placed.
  const Case cases[] = {
      {State::Connected, "ATDTbbs.example", "\r\nCONNECT 2400\r\n", "1\r"},
      // Connected, but gone before the result: the call is reported, then its end.
      {State::Closed, "ATDTbbs.example", "\r\nCONNECT 2400\r\n\r\nNO CARRIER\r\n", "1\r3\r"},
      {State::Refused, "ATDTbbs.example", "\r\nBUSY\r\n", "7\r"},
      {State::NoAnswer, "ATDTbbs.example", "\r\nNO ANSWER\r\n", "8\r"},
      {State::Unreachable, "ATDTbbs.example", "\r\nNO CARRIER\r\n", "3\r"},
      {State::UnknownHost, "ATDTbbs.example", "\r\nNO CARRIER\r\n", "3\r"},
      // No far end to call: the reason, then the result.
      {State::Connecting, "ATDT5551234", "\r\nNOT IN PHONE BOOK\r\n\r\nNO CARRIER\r\n", "3\r"},
  };
  // Once in the day, and across midnight.
  for (double start : {1000.0, SecondsPerDay - 1.5}) {
    for (const Case& c : cases) {
      for (bool numeric : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.dial << " outcome " << static_cast<int>(c.outcome)
                                        << " start " << start << " numeric " << numeric);
        ModemBench bench(start);
        // Divisor 48 is 2400 bits a second, which is where the 2400 in the CONNECT lines comes
        // from.
        bench.modem.SetFormat(48, 0x03);
        if (numeric) bench.Say("ATV0\r");
        bench.dialer.firstState = c.outcome;
        const std::string dial = std::string(c.dial) + "\r";
        EXPECT_EQ(bench.Say(dial), dial);  // the echo only
        bench.Wait(2.8);
        // True while the result is still due, although the Take after it gets nothing: pending
        // here does not promise a byte.
        EXPECT_TRUE(bench.modem.ReceivePending());
        EXPECT_EQ(Take(bench.modem), "");
        EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Dialing);
        // 2.8 and 0.3 make 3.1 seconds, just past the delay.
        bench.Wait(0.3);
        EXPECT_EQ(Take(bench.modem), numeric ? c.numeric : c.verbose);
        // A call that closed early also says CONNECT, but by now it is over: carrier is down and
        // the link hung up, as for the calls that failed.
        const bool connected = c.outcome == State::Connected;
        EXPECT_EQ(bench.modem.Status().dcd, connected);
        // The phone number case places no call, so there is no first entry to look at.
        if (!bench.dialer.calls.empty()) {
          EXPECT_EQ(bench.dialer.calls[0]->hungUp, !connected);
        }
      }
    }
  }
}

// The timeout runs from the dial, not from the end of the result delay: nothing at 29.9 seconds,
// NO ANSWER at 30.1. Starting ten seconds before midnight makes the clock wrap on the way.
TEST(ModemDial, NobodyAnsweringGivesNoAnswerAfterTheAnswerTimeout) {
  ModemOptions options;
  options.resultDelaySeconds = 3.0;
  options.answerTimeoutSeconds = 30.0;
  ModemBench bench(SecondsPerDay - 10.0, options);
  bench.Say("ATDT bbs.example\r");
  bench.Wait(29.9);
  EXPECT_EQ(Take(bench.modem), "");
  bench.Wait(0.2);
  EXPECT_EQ(Take(bench.modem), "\r\nNO ANSWER\r\n");
  // The modem gives the call up itself; the link is not left trying in the background.
  EXPECT_TRUE(bench.dialer.calls[0]->hungUp);
  EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Command);
}

// The link is up at once, but the program must see CONNECT before the first byte from the host.
// The greeting is kept through the delay and follows the result directly, with nothing lost.
TEST(ModemDial, WhatTheHostSendsEarlyIsHeldBackUntilConnect) {
  ModemBench bench;
  bench.dialer.firstState = State::Connected;
  bench.Say("ATDTbbs.example\r");
  bench.dialer.calls[0]->Send("Welcome");
  bench.Wait(1.0);
  EXPECT_EQ(Take(bench.modem), "");
  bench.Wait(2.5);
  EXPECT_EQ(Take(bench.modem), "\r\nCONNECT 9600\r\nWelcome");
  Type(bench.modem, "hi\r");
  EXPECT_EQ(bench.dialer.calls[0]->toHost, "hi\r");  // online: no echo, straight to the host
}

TEST(ModemDial, ANumberCallsTheHostThePhoneBookListsAndAnyOtherIsRefused) {
  // Has to come before PhoneBookPath() and stay to the end: the bare file name and that path both
  // lead into this directory.
  const kota::test::ScratchDirectory dir;
  kota::test::WriteFile(PhoneBookFileName,
                        "# numbers\n555-1234 bbs.example.org:2323\n7 telnet.example.org\n8 "
                        "not*a*host\n9 raw://127.0.0.1:6000\n10 exec:/bin/cat -u  # a comment\n"
                        "11 ssh://ann@bbs.example\n12 ftp://bbs.example\n13 5551234\n");
  ModemOptions options;
  options.phoneBookPath = PhoneBookPath();
  // The expected target for a host given by name, hence the false for a literal address.
  const auto telnet = [](std::string host, uint16_t port) {
    return DialTarget{Road::Telnet, std::move(host), port, false, {}, {}};
  };
  struct Case {
    const char* command;
    std::optional<DialTarget> target;  // the call placed, if any
    const char* refusal;               // what the modem says when there is none
  };
  // Keys match without separators, so "555 1234" and "555-1234" are the same entry. For exec the
  // words become the program, the host stays empty and the port keeps its telnet default. The
  // trailing comment in entry 10 is no part of the command.
  const Case cases[] = {
      {"ATDT5551234\r", telnet("bbs.example.org", 2323), ""},
      {"ATDP 555 1234\r", telnet("bbs.example.org", 2323), ""},
      {"ATD555-1234\r", telnet("bbs.example.org", 2323), ""},
      // The host's own T is no tone-dial letter.
      {"ATDT7\r", telnet("telnet.example.org", 23), ""},
      {"ATDT5559999\r", std::nullopt, "NOT IN PHONE BOOK"},
      {"ATDT8\r", std::nullopt, "BAD HOST NAME"},  // listed, but as no host
      // Every road, from the book as typed.
      {"ATDT9\r", DialTarget{Road::Raw, "127.0.0.1", 6000, true, {}, {}}, ""},
      {"ATDT10\r", DialTarget{Road::Exec, "", TelnetPort, false, {}, {"/bin/cat", "-u"}}, ""},
      {"ATDT11\r", DialTarget{Road::Ssh, "bbs.example", SshPort, false, "ann", {}}, ""},
      {"ATDT12\r", std::nullopt, "UNKNOWN SCHEME"},
      {"ATDT13\r", std::nullopt, "BAD HOST NAME"},  // a number leads to no other number
      // A host name is called as it is, book or not.
      {"ATDTother.example\r", telnet("other.example", 23), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ModemBench bench(1000.0, options);
    bench.dialer.firstState = State::Connected;
    bench.Say(c.command);
    // An assertion, not an expectation, because the next lines index the first call.
    ASSERT_EQ(bench.dialer.calls.size(), c.target ? 1u : 0u);
    if (c.target) {
      EXPECT_EQ(bench.dialer.calls[0]->target, *c.target);
    }
    bench.Wait(3.1);
    EXPECT_EQ(Take(bench.modem), c.target
                                     ? std::string("\r\nCONNECT 9600\r\n")
                                     : "\r\n" + std::string(c.refusal) + "\r\n\r\nNO CARRIER\r\n");
  }
  // The book is read at each dial: an edit counts from the next one.
  ModemBench bench(1000.0, options);
  // Written after this modem was built, while the old entry was still in place, so a book kept
  // from construction would give the wrong host.
  kota::test::WriteFile(PhoneBookFileName, "5551234 moved.example:23\n");
  bench.Say("ATDT5551234\r");
  ASSERT_EQ(bench.dialer.calls.size(), 1u);
  EXPECT_EQ(bench.dialer.calls[0]->target.host, "moved.example");
}

// A dial string that names no far end, typed: its reason and NO CARRIER after the usual delay,
// the reason only with verbose results, and the modem takes commands again.
TEST(ModemDial, ABadDialStringIsRefusedWithItsReason) {
  // The reasons tell apart strings that look alike: ":0" and ":65536" are numbers out of range,
  // ":x" is no number, and raw without a port is NO PORT, since it has no default to fall back on
  // as telnet has.
  struct Case {
    const char* dial;
    const char* reason;
  };
  const Case cases[] = {
      {"ATDTftp://bbs.example", "UNKNOWN SCHEME"},
      {"ATDTtelnet://", "NO HOST"},
      {"ATDTraw://:23", "NO HOST"},
      {"ATDTbbs.example:65536", "PORT OUT OF RANGE"},
      {"ATDTraw://bbs.example:0", "PORT OUT OF RANGE"},
      {"ATDTbbs.example:x", "BAD PORT"},
      {"ATDTraw://bbs.example", "NO PORT"},
      {"ATDTexec:", "NO PROGRAM"},
      {"ATDTssh://@bbs.example", "BAD USER NAME"},
      {"ATDT", "NO HOST"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", "ATV0\r", "ATQ1\r"}) {
      SCOPED_TRACE(testing::Message() << c.dial << " after " << mode);
      ModemBench bench;
      // With the empty mode this types nothing and leaves verbose results on.
      bench.Say(mode);
      const std::string dial = std::string(c.dial) + "\r";
      bench.Say(dial);
      bench.Wait(2.9);
      EXPECT_EQ(Take(bench.modem), "");
      bench.Wait(0.2);
      const std::string verbose = "\r\n" + std::string(c.reason) + "\r\n\r\nNO CARRIER\r\n";
      // The empty mode has to be tested first, since it has no third character to look at. In the
      // others that character tells ATV0, which answers "3\r", from ATQ1, which stays silent.
      EXPECT_EQ(Take(bench.modem), *mode == '\0' ? verbose : mode[2] == 'V' ? "3\r" : "");
      EXPECT_TRUE(bench.dialer.calls.empty());
      EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Command);
      // Echo goes off first, so the next answer is the result alone: OK, "0\r" or nothing,
      // depending on the mode.
      bench.Say("ATE0\r");
      EXPECT_EQ(bench.Say("AT\r"), *mode == '\0' ? "\r\nOK\r\n" : mode[2] == 'V' ? "0\r" : "");
    }
  }
}

// A link that fails with a reason has it said before the result; one that ends before the
// result with a reason and nothing sent did not answer; one that sent something did.
TEST(ModemDial, ALinksReasonComesBeforeItsResult) {
  struct Case {
    State state;
    std::string fromHost;
    std::string said;
  };
  // Without a reason, a call closed this early counts as connected and then lost. With one and no
  // data it never says CONNECT; with data it says CONNECT, passes the data on and leaves the
  // reason out.
  const Case cases[] = {
      {State::Unreachable, "", "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},
      {State::Refused, "", "\r\nPROGRAM NOT FOUND\r\n\r\nBUSY\r\n"},
      {State::Closed, "", "\r\nPROGRAM NOT FOUND\r\n\r\nNO CARRIER\r\n"},
      {State::Closed, "usage: x", "\r\nCONNECT 9600\r\nusage: x\r\nNO CARRIER\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    LineBench line;
    // Prepared before the dial, with its data and reason already in place. ModemBench makes its
    // calls while dialling, so this test builds its own modem, whose dial function hands out a
    // link to this one.
    auto call = std::make_shared<test::FakeCall>();
    call->state = c.state;
    call->Send(c.fromHost);
    call->reason = "PROGRAM NOT FOUND";
    Modem modem(line.clock, {}, [call](const DialTarget&, Bus*, double) {
      return std::make_unique<test::FakeLink>(call);
    });
    modem.Attach(line.bus);
    modem.SetModemControl(true, true);
    Type(modem, "ATE0\r");
    Take(modem);
    Type(modem, "ATDTbbs.example\r");
    line.time.now += 3.1;
    std::string said = Take(modem);
    // Joined with the first take, so the comparison does not depend on which of the two brings the
    // end of the call.
    said += Take(modem);
    EXPECT_EQ(said, c.said);
  }
}

// The answer comes at once, with no wait for the result delay, and the key that broke the call off
// is not echoed.
TEST(ModemDial, AKeyWhileDiallingAbandonsTheCall) {
  ModemBench bench;
  bench.Say("ATDTbbs.example\r\n");  // a line feed after the CR is no key
  EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Dialing);
  EXPECT_EQ(bench.Say("x"), "\r\nNO CARRIER\r\n");
  EXPECT_TRUE(bench.dialer.calls[0]->hungUp);
  EXPECT_EQ(bench.Say("AT\r"), "AT\r\r\nOK\r\n");
}

// However the call ends, the same must hold afterwards: link hung up, carrier down, command mode,
// and the next AT answered. The lambdas capture nothing, so they fit the plain function pointer in
// the table.
TEST(ModemHangUp, EveryWayEndsTheCallAndDropsCarrier) {
  struct Case {
    const char* name;
    void (*hangUp)(ModemBench&, test::FakeCall&);
    std::string answered;
  };
  // ATH and ATZ end the call with OK, since the user asked for it; a lost DTR or a lost host gives
  // NO CARRIER. The 1.1 second waits on both sides of the pluses are the guard time.
  const Case cases[] = {
      {"DTR dropped", [](ModemBench& b, test::FakeCall&) { b.modem.SetModemControl(false, true); },
       "\r\nNO CARRIER\r\n"},
      {"host gone, what it sent comes first",
       [](ModemBench&, test::FakeCall& call) {
         call.Send("bye");
         call.state = State::Closed;
       },
       "bye\r\nNO CARRIER\r\n"},
      {"escape, then ATH",
       [](ModemBench& b, test::FakeCall&) {
         b.Wait(1.1);
         Type(b.modem, "+++");
         b.Wait(1.1);
         // Polls once the guard time is over, before the command is typed. The ATZ case types
         // without this poll, and must get the same OK first.
         b.modem.ReceivePending();
         Type(b.modem, "ATH\r");
       },
       "\r\nOK\r\nATH\r\r\nOK\r\n"},
      {"escape, then ATZ",
       [](ModemBench& b, test::FakeCall&) {
         b.Wait(1.1);
         Type(b.modem, "+++");
         b.Wait(1.1);
         Type(b.modem, "ATZ\r");
       },
       "\r\nOK\r\nATZ\r\r\nOK\r\n"},
      {"host gone while in command mode",
       [](ModemBench& b, test::FakeCall& call) {
         b.Wait(1.1);
         Type(b.modem, "+++");
         b.Wait(1.1);
         // Polls while the call still stands, so the escape is complete before the host goes away.
         b.modem.ReceivePending();
         call.state = State::Closed;
       },
       "\r\nOK\r\n\r\nNO CARRIER\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemBench bench;
    test::FakeCall& call = bench.Connect();
    EXPECT_TRUE(bench.modem.Status().dcd);
    c.hangUp(bench, call);
    // The ending has to be the whole answer: a repeated NO CARRIER or a leftover byte would show
    // here.
    EXPECT_EQ(Take(bench.modem), c.answered);
    EXPECT_TRUE(call.hungUp);
    EXPECT_FALSE(bench.modem.Status().dcd);
    EXPECT_EQ(bench.modem.CurrentMode(), Modem::Mode::Command);
    // After the DTR case the line is still low at this point, and commands are answered all the
    // same.
    EXPECT_EQ(bench.Say("AT\r"), "AT\r\r\nOK\r\n");
  }
}

TEST(ModemHangUp, DataTakenFromTheLinkButNotReceivedGoesWithTheCall) {
  // The UART takes the modem's bytes with Take, through the window of what the modem has read
  // from the link; a hang-up must leave nothing of the call in it.
  ModemBench bench;
  test::FakeCall& call = bench.Connect();
  // Ten bytes, of which one is taken; the other nine are waiting when the call ends.
  call.Send("0123456789");
  uint8_t byte = 0;
  ASSERT_TRUE(LineFastPath::Take(bench.modem, byte));
  EXPECT_EQ(byte, '0');
  EXPECT_TRUE(bench.modem.ReceivePending());
  // From here the nine bytes must not come out any more. This differs from a host that closes,
  // whose last bytes are still delivered before NO CARRIER.
  bench.modem.SetModemControl(false, true);
  std::string after;
  while (LineFastPath::Take(bench.modem, byte)) after += static_cast<char>(byte);
  EXPECT_EQ(after, "\r\nNO CARRIER\r\n");
}

// The escape needs silence, three pluses close together, and silence again. The cases put the
// guard time between 0.9 seconds, which is too short, and 1.1, which is enough.
TEST(ModemEscape, NeedsTheGuardTimeAroundThreePluses) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::string>> steps;  // wait, then type
    bool escaped;
  };
  // In "too slow between" the 1.1 seconds after the first plus break the group, so the three never
  // count as one. In "four pluses" the extra one counts as data typed after the escape.
  const Case cases[] = {
      {"guarded", {{1.1, "+"}, {0.2, "+"}, {0.2, "+"}, {1.1, ""}}, true},
      {"guarded after data", {{0.0, "data"}, {1.1, "+++"}, {1.1, ""}}, true},
      {"no silence before", {{0.0, "x"}, {0.5, "+++"}, {1.1, ""}}, false},
      {"too slow between", {{1.1, "+"}, {1.1, "+"}, {0.1, "+"}, {1.1, ""}}, false},
      {"typing goes on after", {{1.1, "+++"}, {0.5, "a"}, {1.1, ""}}, false},
      {"four pluses", {{1.1, "++++"}, {1.1, ""}}, false},
      {"not yet after", {{1.1, "+++"}, {0.9, ""}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemBench bench;
    test::FakeCall& call = bench.Connect();
    std::string typed;
    for (const auto& [wait, text] : c.steps) {
      bench.Wait(wait);
      bench.modem.ReceivePending();  // the program polls in between
      Type(bench.modem, text);
      typed += text;
    }
    // The modem cannot know that a plus begins an escape until the silence after it, so it does
    // not hold any back.
    EXPECT_EQ(call.toHost, typed);  // the pluses go to the host in any case
    EXPECT_EQ(Take(bench.modem), c.escaped ? "\r\nOK\r\n" : "");
    EXPECT_EQ(bench.modem.CurrentMode(),
              c.escaped ? Modem::Mode::OnlineCommand : Modem::Mode::Online);
    // An escape alone leaves the call standing: carrier stays up in both modes.
    EXPECT_TRUE(bench.modem.Status().dcd);
    EXPECT_FALSE(call.hungUp);
  }
}

// While commands are read, what the host sends is kept, and comes out after the CONNECT that ATO
// gives.
TEST(ModemEscape, CommandModeHoldsDataAndAtoGoesBackOnline) {
  ModemBench bench;
  test::FakeCall& call = bench.Connect();
  bench.Wait(1.1);
  Type(bench.modem, "+++");
  bench.Wait(1.1);
  EXPECT_EQ(Take(bench.modem), "\r\nOK\r\n");
  call.Send("held");
  EXPECT_EQ(bench.Say("ATD host\r"), "ATD host\r\r\nERROR\r\n");  // already connected
  EXPECT_EQ(bench.Say("ATO\r"), "ATO\r\r\nCONNECT 9600\r\nheld");
  Type(bench.modem, "more");
  // The pluses went out before the escape was complete; the ATD and ATO lines were commands and
  // never reached the host.
  EXPECT_EQ(call.toHost, "+++more");
  EXPECT_EQ(bench.dialer.calls.size(), 1u);
}

// With no call the modem is clear to send, as commands can be typed. During one, CTS and
// TransmitReady both follow the link's room, down to a single byte.
TEST(ModemLines, ClearToSendFollowsTheRoomForData) {
  ModemBench bench;
  EXPECT_TRUE(bench.modem.Status().cts);
  EXPECT_FALSE(bench.modem.Status().dcd);
  EXPECT_TRUE(bench.modem.Status().dsr);
  test::FakeCall& call = bench.Connect();
  call.writeRoom = 0;
  EXPECT_FALSE(bench.modem.Status().cts);
  EXPECT_FALSE(bench.modem.TransmitReady());
  call.writeRoom = 1;
  EXPECT_TRUE(bench.modem.Status().cts);
  EXPECT_TRUE(bench.modem.TransmitReady());
}

// With the line's own speed, a call's bytes come at the rate the UART was set to when it
// connected, ten bits a byte, both ways: never faster, never more than a tick behind, none lost
// or reordered while the pace holds them back (more than the modem takes from its link at once
// here), and a silence keeps nothing in hand. Off, they come as fast as the host sends them.
TEST(ModemLineSpeed, BytesPassAtTheConnectionsRate) {
  struct Case {
    uint16_t divisor;
    bool lineSpeed;
    std::string connect;
  };
  const Case cases[] = {
      {48, true, "\r\nCONNECT 2400\r\n"},
      {12, true, "\r\nCONNECT 9600\r\n"},
      {48, false, "\r\nCONNECT 2400\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect + (c.lineSpeed ? " paced" : " unpaced"));
    ModemOptions options;
    options.lineSpeed = c.lineSpeed;
    ModemBench bench(1000.0, options);
    bench.modem.SetFormat(c.divisor, 0x03);
    bench.dialer.firstState = State::Connected;
    bench.Say("ATDTbbs.example\r");
    bench.Wait(3.1);
    ASSERT_EQ(Take(bench.modem), c.connect);
    test::FakeCall& call = *bench.dialer.calls.back();
    // Set later, the UART's rate does not change the call's.
    bench.modem.SetFormat(1, 0x03);

    // Ten bits a byte: 2400 bits a second make 240 bytes a second, 9600 make 960.
    const double bytesPerSecond = uart::BitsPerSecond(c.divisor) / 10.0;
    // More than the receive cache holds, so the modem has to go back to its link while pacing.
    const size_t total = Modem::ReceiveCacheSize + 500;
    std::string sent;
    // As 7 is odd, the pattern passes through all 256 byte values before it repeats, so a lost or
    // swapped byte shows, and so does one that is not passed on unchanged.
    for (size_t i = 0; i < total; ++i) sent.push_back(static_cast<char>(i * 7 % 256));
    call.Send(sent);
    const double start = bench.clock.NowQuiet();
    std::string got = Take(bench.modem);
    // Unpaced, a single Take with no time passing brings everything, and the rest of the test does
    // not apply.
    if (!c.lineSpeed) {
      EXPECT_EQ(got, sent);
      continue;
    }
    size_t typed = 0;
    // Typed to the limit at the same moment as the first Take, so both directions start their
    // count together.
    while (bench.modem.TransmitReady()) {
      bench.modem.Transmit('k');
      ++typed;
    }
    // The second to spare ends the loop if bytes stop coming, and the comparison after it then
    // fails.
    while (got.size() < total && bench.clock.NowQuiet() - start < total / bytesPerSecond + 1) {
      bench.Wait(TickSeconds);
      got += Take(bench.modem);
      while (bench.modem.TransmitReady()) {
        bench.modem.Transmit('k');
        ++typed;
      }
      const double elapsed = bench.clock.NowQuiet() - start;
      // The one on top is the first byte, which passes at time zero. At 240 bytes a second, 121
      // are due after half a second.
      const double due = elapsed * bytesPerSecond + 1;
      ASSERT_LE(static_cast<double>(got.size()), due) << elapsed;
      // A poll may come up to a tick late, so a tick's worth of bytes may be missing, and one more
      // for rounding. Received bytes are capped at the total, since none follow the last; typing
      // has no such end and needs no cap.
      ASSERT_GE(
          static_cast<double>(std::min(got.size(), total)),
          std::min<double>(static_cast<double>(total), due - TickSeconds * bytesPerSecond - 1))
          << elapsed;
      ASSERT_LE(static_cast<double>(typed), due) << elapsed;
      ASSERT_GE(static_cast<double>(typed), due - TickSeconds * bytesPerSecond - 1) << elapsed;
    }
    EXPECT_EQ(got, sent);
    // The first byte costs no time, so the last is due after total - 1 byte times, plus the tick
    // between polls.
    EXPECT_LE(bench.clock.NowQuiet() - start, (total - 1) / bytesPerSecond + TickSeconds);
    EXPECT_EQ(call.toHost, std::string(typed, 'k'));

    // After ten silent seconds, a second's bytes take their second again.
    bench.Wait(10);
    EXPECT_EQ(Take(bench.modem), "");
    call.Send(std::string(static_cast<size_t>(bytesPerSecond), 'x'));
    // Had the silence been saved up as credit, the whole second's worth would come at once here.
    EXPECT_EQ(Take(bench.modem), "x");
    // Half a second brings half the bytes, about 120 at 2400 bits a second, give or take a tick's
    // worth and one.
    bench.Wait(0.5);
    EXPECT_NEAR(static_cast<double>(Take(bench.modem).size()), bytesPerSecond / 2,
                TickSeconds * bytesPerSecond + 1);
  }
}

}  // namespace
}  // namespace kota::platform
