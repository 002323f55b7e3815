/*
 * Checks the telnet engine byte for byte: what it decodes from a host's stream, what it answers,
 * and how it encodes data going out. The tests push literal sequences through Feed, which plays
 * the part of the caller's read loop, and Encode covers the other direction. An engine remembers
 * its negotiation state and half-read sequences between calls, so the order of the feeds within a
 * test matters. Many tests therefore feed IAC WILL ECHO first, to take the engine out of its plain
 * mode. Table-driven tests build a new engine for each run, and the cutting tests repeat one
 * stream with different piece and buffer sizes.
 */
#include "platform/lines/Telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kota::platform {
namespace {

using namespace telnet;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t TerminalType = OptionTerminalType;
constexpr uint8_t WindowSize = OptionWindowSize;
// Options the engine does not do.
constexpr uint8_t Linemode = 34;
constexpr uint8_t NewEnvironment = 39;

// Feeds everything, sending (collecting) the replies whenever the engine asks to.
struct Fed {
  Bytes data;
  Bytes replies;
};
// A chunk of 0 offers everything left in one piece; otherwise at most chunk bytes are offered at a
// time. The room is the size of the output buffer. Decode may stop before the end of a piece when
// it runs out of room, so the next turn starts at the first byte not consumed, not at the next
// multiple of chunk.
Fed Feed(Telnet& telnet, const Bytes& in, size_t chunk = 0, size_t room = 4096) {
  Fed fed;
  size_t at = 0;
  Bytes out(room);
  while (at < in.size()) {
    const size_t n = chunk == 0 ? in.size() - at : std::min(chunk, in.size() - at);
    const Telnet::Step step = telnet.Decode({in.data() + at, n}, out);
    fed.data.insert(fed.data.end(), out.begin(), out.begin() + step.produced);
    fed.replies.insert(fed.replies.end(), telnet.Replies().begin(), telnet.Replies().end());
    // The replies are copied out above before they are cleared. Leaving them in place would
    // collect the same bytes again on the next turn and would keep the bounded reply space full.
    telnet.ClearReplies();
    // A step may consume without producing, as in a negotiation. Only a step that does neither is
    // a failure, and the break keeps it from looping forever.
    if (step.consumed == 0 && step.produced == 0) {
      ADD_FAILURE() << "decoder made no progress at byte " << at;
      break;
    }
    at += step.consumed;
    // Decoding drops or passes bytes but adds none, so the data cannot outgrow the input consumed
    // so far. Both counts start at zero in each call.
    EXPECT_LE(fed.data.size(), at);
  }
  return fed;
}

Bytes Encode(Telnet& telnet, const Bytes& in) {
  // An input byte becomes at most two, IAC IAC or CR NUL, so twice the input is enough to take it
  // all in one call. The spare two bytes keep the buffer from being empty when the input is.
  Bytes out(2 * in.size() + 2);
  const Telnet::Step step = telnet.Encode(in, out);
  EXPECT_EQ(step.consumed, in.size());
  out.resize(step.produced);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Our opening requests, sent after the answer to the host's first negotiation.
const Bytes Opening = {Iac, Do, OptionBinary,          Iac, Will, OptionBinary,
                       Iac, Do, OptionSuppressGoAhead, Iac, Will, OptionSuppressGoAhead};

TEST(Telnet, HostThatNeverNegotiatesIsAPlainStream) {
  Telnet telnet;
  // IAC followed by something that is no negotiation, IAC IAC, CR NUL: all plain data.
  const Bytes in = {'a', Iac, 'b', Iac, Iac, Cr, Nul, Iac, Nop, 'z'};
  const Fed fed = Feed(telnet, in);
  EXPECT_EQ(fed.data, in);
  EXPECT_TRUE(fed.replies.empty());
  EXPECT_FALSE(telnet.Negotiating());
  // Encoding is plain too before any negotiation: IAC is not doubled and CR gets no NUL.
  EXPECT_EQ(Encode(telnet, {Iac, Cr, 'x'}), Bytes({Iac, Cr, 'x'}));

  // A last IAC waits for what follows, until the stream pauses.
  EXPECT_TRUE(Feed(telnet, {'q', Iac}).data == Bytes({'q'}));
  EXPECT_TRUE(telnet.HoldsByte());
  uint8_t out[4];
  // Flush gives up the held IAC as data and returns the number of bytes written, so a second call
  // finds nothing and returns 0.
  EXPECT_EQ(telnet.Flush(out), 1u);
  EXPECT_EQ(out[0], Iac);
  EXPECT_EQ(telnet.Flush(out), 0u);
  // The IAC has already gone out as data, so this WILL stands alone and is an ordinary byte. Had
  // the IAC still been held, the two would have begun a negotiation.
  EXPECT_EQ(Feed(telnet, {Will}).data, Bytes({Will}));
  EXPECT_FALSE(telnet.Negotiating());
}

TEST(Telnet, AnswersNegotiationByTheQMethod) {
  struct Case {
    const char* name;
    Bytes fromHost;  // after the host's opening WILL ECHO
    Bytes replies;
    bool binaryIn, binaryOut;
  };
  // The opening has already asked for binary both ways, so the host's first WILL or DO for it is
  // an answer and gets no reply. In the case that turns binary off, WILL is silent, the first WONT
  // changes the state and draws DONT, and the second finds it off already and draws nothing.
  const Case cases[] = {
      {"host agrees to both binaries",
       {Iac, Will, OptionBinary, Iac, Do, OptionBinary},
       {},
       true,
       true},
      {"agreement repeated is not answered again",
       {Iac, Will, OptionBinary, Iac, Will, OptionBinary, Iac, Do, OptionBinary, Iac, Do,
        OptionBinary},
       {},
       true,
       true},
      {"host refuses binary: no answer, stays off",
       {Iac, Wont, OptionBinary, Iac, Dont, OptionBinary},
       {},
       false,
       false},
      {"host turns binary off again: acknowledged once",
       {Iac, Will, OptionBinary, Iac, Wont, OptionBinary, Iac, Wont, OptionBinary},
       {Iac, Dont, OptionBinary},
       false,
       false},
      {"host offers binary again after it went off",
       {Iac, Will, OptionBinary, Iac, Wont, OptionBinary, Iac, Will, OptionBinary},
       {Iac, Dont, OptionBinary, Iac, Do, OptionBinary},
       true,
       false},
      {"unknown options are refused",
       {Iac, Do, NewEnvironment, Iac, Do, Linemode, Iac, Will, WindowSize, Iac, Will, 200},
       {Iac, Wont, NewEnvironment, Iac, Wont, Linemode, Iac, Dont, WindowSize, Iac, Dont, 200},
       false,
       false},
      {"we do not echo", {Iac, Do, OptionEcho}, {Iac, Wont, OptionEcho}, false, false},
      {"refusing what was never on is not answered",
       {Iac, Dont, TerminalType, Iac, Wont, WindowSize},
       {},
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Telnet telnet;
    // The first negotiation is what sets off our requests. Taking their replies here leaves only
    // the answers to the case itself in the next Feed.
    const Fed opening = Feed(telnet, {Iac, Will, OptionEcho, 'h', 'i'});
    EXPECT_EQ(opening.data, Bytes({'h', 'i'}));
    EXPECT_EQ(opening.replies, Cat({{Iac, Do, OptionEcho}, Opening}));
    EXPECT_TRUE(telnet.RemoteEcho());
    const Fed fed = Feed(telnet, c.fromHost);
    EXPECT_EQ(fed.replies, c.replies);
    EXPECT_TRUE(fed.data.empty());
    // The two directions are separate: the host's WILL turns on binary receiving and its DO binary
    // sending. A host that only offers WILL BINARY again therefore ends with true and false.
    EXPECT_EQ(telnet.BinaryReceive(), c.binaryIn);
    EXPECT_EQ(telnet.BinaryTransmit(), c.binaryOut);
  }
}

TEST(Telnet, FirstNegotiationSettlesItsOptionBeforeOurRequests) {
  Telnet telnet;
  // The host asks first for what we would ask: our requests leave that side alone.
  const Fed fed = Feed(telnet, {Iac, Do, OptionBinary, Iac, Will, OptionSuppressGoAhead});
  // DO BINARY draws WILL BINARY, and then the opening follows without a second WILL BINARY. The
  // host's WILL for suppress-go-ahead then counts as the answer to our DO, so nothing is added:
  // four commands in all.
  EXPECT_EQ(fed.replies, Bytes({Iac, Will, OptionBinary, Iac, Do, OptionBinary, Iac, Do,
                                OptionSuppressGoAhead, Iac, Will, OptionSuppressGoAhead}));
  EXPECT_TRUE(telnet.BinaryTransmit());
  EXPECT_TRUE(telnet.RemoteSuppressGoAhead());
}

TEST(Telnet, TellsTheTerminalTypeAndTheWindowSizeToAHostThatAsks) {
  const Bytes typeIs = {Iac, Sb, TerminalType, TerminalTypeIs, 'A', 'N', 'S', 'I', Iac, Se};
  const Bytes sendType = {Iac, Sb, TerminalType, TerminalTypeSend, Iac, Se};
  // Width and height are two bytes each, high byte first: 0, 80 is 80 columns and 0, 25 is 25
  // rows.
  const Bytes windowSize = {Iac, Sb, WindowSize, 0, 80, 0, 25, Iac, Se};
  struct Case {
    const char* name;
    Bytes fromHost;  // after the host's opening WILL ECHO
    Bytes replies;
  };
  const Case cases[] = {
      {"type agreed, then asked for", Cat({{Iac, Do, TerminalType}, sendType}),
       Cat({{Iac, Will, TerminalType}, typeIs})},
      // A list of one type: every SEND gets it again, which says the list has ended.
      {"type asked for twice", Cat({{Iac, Do, TerminalType}, sendType, sendType}),
       Cat({{Iac, Will, TerminalType}, typeIs, typeIs})},
      {"type asked for before it was agreed", sendType, {}},
      {"type asked for after the host turned it off",
       Cat({{Iac, Do, TerminalType, Iac, Dont, TerminalType}, sendType}),
       {Iac, Will, TerminalType, Iac, Wont, TerminalType}},
      {"a subnegotiation of the type that is no SEND",
       Cat({{Iac, Do, TerminalType}, {Iac, Sb, TerminalType, TerminalTypeIs, 'x', Iac, Se}}),
       {Iac, Will, TerminalType}},
      {"a SEND cut short by another command",
       {Iac, Do, TerminalType, Iac, Sb, TerminalType, TerminalTypeSend, Iac, Will, 200},
       {Iac, Will, TerminalType, Iac, Dont, 200}},
      {"window size sent as soon as it is agreed",
       {Iac, Do, WindowSize},
       Cat({{Iac, Will, WindowSize}, windowSize})},
      {"window size agreed again is not sent again",
       {Iac, Do, WindowSize, Iac, Do, WindowSize},
       Cat({{Iac, Will, WindowSize}, windowSize})},
      {"the host's window size is not wanted", {Iac, Will, WindowSize}, {Iac, Dont, WindowSize}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Byte by byte, each command and subnegotiation is spread over several Decode calls, so the
    // engine has to remember where it was. The replies must not depend on that.
    for (size_t chunk : {0, 1}) {
      Telnet telnet;
      Feed(telnet, {Iac, Will, OptionEcho});
      const Fed fed = Feed(telnet, c.fromHost, chunk);
      EXPECT_EQ(fed.replies, c.replies);
      EXPECT_TRUE(fed.data.empty());
    }
  }
  // Asked in the host's very first negotiation, the size comes before our own requests.
  Telnet first;
  EXPECT_EQ(Feed(first, {Iac, Do, WindowSize}).replies,
            Cat({{Iac, Will, WindowSize}, windowSize, Opening}));
}

TEST(Telnet, EscapesIacAndCrBothWays) {
  struct Case {
    const char* name;
    bool binary;
    Bytes fromHost, data;  // decoding
    Bytes toHost, sent;    // encoding
  };
  // As NVT, each CR sent gets a NUL, even before LF: CR LF goes out as CR NUL LF. On the way in,
  // only a NUL right after CR is dropped. Binary leaves CR and NUL alone both ways but still
  // doubles IAC.
  const Case cases[] = {
      {"NVT",
       false,
       {'a', Iac, Iac, 'b', Cr, Nul, 'c', Cr, Lf, Cr, 'd'},
       {'a', Iac, 'b', Cr, 'c', Cr, Lf, Cr, 'd'},
       {'a', Iac, Cr, Lf, Cr, 'x'},
       {'a', Iac, Iac, Cr, Nul, Lf, Cr, Nul, 'x'}},
      {"binary",
       true,
       {'a', Iac, Iac, Cr, Nul, Nul, Cr},
       {'a', Iac, Cr, Nul, Nul, Cr},
       {Iac, Cr, Nul, 0x80},
       {Iac, Iac, Cr, Nul, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t chunk : {0, 1, 2, 3}) {
      SCOPED_TRACE(chunk);
      Telnet telnet;
      Feed(telnet, {Iac, Will, OptionEcho});
      // Both commands are needed: WILL BINARY changes how the host's bytes are decoded, DO BINARY
      // how ours are encoded.
      if (c.binary) Feed(telnet, {Iac, Will, OptionBinary, Iac, Do, OptionBinary});
      EXPECT_EQ(Feed(telnet, c.fromHost, chunk).data, c.data);
      EXPECT_EQ(Encode(telnet, c.toHost), c.sent);
    }
  }
}

TEST(Telnet, DecodesTheSameHoweverTheStreamIsCut) {
  const Bytes stream = {
      'x',          Iac, Will, OptionEcho,   'y', Iac, Iac, Cr,  Nul,          Iac, Sb,
      TerminalType, 1,   Iac,  Iac,          9,   Iac, Se,  'z', Iac,          Nop, Iac,
      Ga,           Iac, Will, OptionBinary, Cr,  Nul, Iac, Do,  TerminalType, Cr,  'w'};
  Telnet whole;
  const Fed expected = Feed(whole, stream);
  // The literal pins the uncut run itself; otherwise the runs below would only be compared with
  // each other. CR NUL appears twice in the stream: before WILL BINARY it gives CR, after it CR
  // and NUL. The subnegotiation, NOP and GA leave no data.
  EXPECT_EQ(expected.data, Bytes({'x', 'y', Iac, Cr, 'z', Cr, Nul, Cr, 'w'}));
  for (size_t chunk = 1; chunk <= 5; ++chunk) {
    for (size_t room : {1, 2, 4096}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " room " << room);
      Telnet telnet;
      const Fed fed = Feed(telnet, stream, chunk, room);
      EXPECT_EQ(fed.data, expected.data);
      EXPECT_EQ(fed.replies, expected.replies);
    }
  }
}

// Long stretches of data between the bytes that mean something, first as NVT and then in
// BINARY, cut anywhere: a cut inside a stretch, an IAC or a CR last in a piece, the data room
// running out in the middle of a stretch.
TEST(Telnet, LongDataStretchesDecodeTheSameHoweverCut) {
  Bytes stream = {Iac, Will, OptionEcho};
  Bytes expected;
  // Appends the same run of letters to the input and to the expected data. Letters are never IAC,
  // CR or NUL, so they pass unchanged in both modes, and the seed starts each run at a different
  // letter so that a lost or swapped stretch shows.
  auto stretch = [&](size_t length, uint8_t seed) {
    for (size_t i = 0; i < length; ++i) {
      const auto b = static_cast<uint8_t>('a' + (seed + i) % 26);
      stream.push_back(b);
      expected.push_back(b);
    }
  };
  // Both passes go into one stream, so the switch to binary happens in the middle of it, right
  // after a long stretch.
  for (const bool binary : {false, true}) {
    if (binary) stream.insert(stream.end(), {Iac, Will, OptionBinary});
    stretch(300, 1);
    stream.insert(stream.end(), {Iac, Iac});
    expected.push_back(Iac);
    stretch(41, 2);
    stream.insert(stream.end(), {Cr, Nul});
    expected.push_back(Cr);
    if (binary) expected.push_back(Nul);
    stretch(77, 3);
    stream.insert(stream.end(), {Cr, Lf, Iac, Nop});
    expected.insert(expected.end(), {Cr, Lf});
    stretch(5, 4);
    // Four IACs make two data bytes. The first CR is followed by another CR and stands as it is;
    // the second takes the NUL with it as NVT but leaves it as data in binary.
    stream.insert(stream.end(), {Iac, Iac, Iac, Iac, Cr, Cr, Nul});
    expected.insert(expected.end(), {Iac, Iac, Cr, Cr});
    if (binary) expected.push_back(Nul);
    stretch(129, 5);
  }
  for (const size_t chunk : {0, 1, 2, 3, 7, 64, 255, 301}) {
    for (const size_t room : {1, 2, 5, 100, 4096}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << " room " << room);
      Telnet telnet;
      EXPECT_EQ(Feed(telnet, stream, chunk, room).data, expected);
      EXPECT_TRUE(telnet.BinaryReceive());
    }
  }
}

TEST(Telnet, AFloodOfRequestsIsAnsweredInFullThroughTheBoundedReplies) {
  Telnet telnet;
  Bytes flood;
  constexpr int Requests = 1000;
  // A refused option stays off, so each DO is a new request and earns its own WONT. The answers
  // come to 3 + 12 + 999 * 3 = 3012 bytes, and Decode has to stop whenever its reply space is full
  // and go on after Feed has emptied it.
  for (int i = 0; i < Requests; ++i) flood.insert(flood.end(), {Iac, Do, NewEnvironment});
  flood.push_back('!');
  const Fed fed = Feed(telnet, flood);
  EXPECT_EQ(fed.data, Bytes({'!'}));
  // The first refusal, our opening, then a refusal for each further request.
  Bytes expected = Cat({{Iac, Wont, NewEnvironment}, Opening});
  for (int i = 1; i < Requests; ++i) expected.insert(expected.end(), {Iac, Wont, NewEnvironment});
  EXPECT_EQ(fed.replies, expected);
}

// The edges of the stream, read by either end's policy: the terminal's (after the host's first
// negotiation) and a host's, which speaks telnet from the start. Each case is the same read in
// pieces as given and byte by byte.
TEST(Telnet, EdgesOfTheStreamAreReadAsTheRfcsSay) {
  TelnetPolicy host;
  host.plainUntilNegotiated = false;
  // Linemode is not in this list, so the host refuses it just as the terminal does, and one table
  // of expected replies serves both. Open is not called here, so no requests of the host's own
  // appear among them.
  host.ours = {OptionSuppressGoAhead};
  struct Case {
    const char* name;
    std::vector<Bytes> reads;
    Bytes data, replies;
  };
  const Case cases[] = {
      {"IAC IAC cut between the reads", {{'a', Iac}, {Iac, 'b'}}, {'a', Iac, 'b'}, {}},
      {"a negotiation cut after IAC and after its command",
       {{Iac}, {Do}, {Linemode, 'x'}},
       {'x'},
       {Iac, Wont, Linemode}},
      {"IAC IAC inside SB is a data byte of it, not its end",
       {{Iac, Sb, TerminalType, Iac, Iac, 'x', Iac, Se, 'y'}},
       {'y'},
       {}},
      {"IAC IAC inside SB cut between the reads",
       {{Iac, Sb, TerminalType, Iac}, {Iac, 'x', Iac}, {Se, 'y'}},
       {'y'},
       {}},
      {"SB without SE at the end of the input holds what follows",
       {{'a', Iac, Sb, TerminalType, 'q'}, {'r', 's'}, {Iac, Se, 'b'}},
       {'a', 'b'},
       {}},
      {"IAC and another command inside SB ends it and is that command",
       {{Iac, Sb, TerminalType, 1, Iac, Do, Linemode, 'z'}},
       {'z'},
       {Iac, Wont, Linemode}},
      {"IAC and a plain byte inside SB ends it; the byte is no data",
       {{Iac, Sb, TerminalType, Iac, 'x', 'y'}},
       {'y'},
       {}},
      {"IAC SE outside SB means nothing", {{'a', Iac, Se, 'b'}}, {'a', 'b'}, {}},
      {"an empty SB", {{Iac, Sb, Iac, Se, 'c'}}, {'c'}, {}},
      {"CR last in a read, NUL first in the next", {{'a', Cr}, {Nul, 'b'}}, {'a', Cr, 'b'}, {}},
  };
  for (const bool terminal : {true, false}) {
    for (const Case& c : cases) {
      for (const size_t chunk : {0, 1}) {
        SCOPED_TRACE(testing::Message() << c.name << (terminal ? ", terminal" : ", host")
                                        << (chunk == 1 ? ", byte by byte" : ""));
        Telnet telnet = terminal ? Telnet() : Telnet(host);
        // The terminal's opening requests are collected and discarded here, or they would show up
        // in the first case that expects no replies. The host's policy needs no such start.
        if (terminal) Feed(telnet, {Iac, Will, OptionEcho});
        Fed all;
        for (const Bytes& read : c.reads) {
          const Fed fed = Feed(telnet, read, chunk);
          all.data.insert(all.data.end(), fed.data.begin(), fed.data.end());
          all.replies.insert(all.replies.end(), fed.replies.begin(), fed.replies.end());
        }
        EXPECT_EQ(all.data, c.data);
        EXPECT_EQ(all.replies, c.replies);
      }
    }
  }
}

// The host's end: telnet from the first byte, its own requests only when it opens, and the
// same answers as the terminal's end by the same Q method.
TEST(Telnet, AHostsPolicyOpensWithItsRequestsAndCountsWhatItIsSent) {
  TelnetPolicy policy;
  policy.plainUntilNegotiated = false;
  policy.ours = {OptionEcho, OptionSuppressGoAhead};
  policy.requests = {{{Will, OptionEcho}, {Will, OptionSuppressGoAhead}}};
  policy.requestCount = 2;
  Telnet host(policy);
  EXPECT_TRUE(host.Negotiating());
  // Settled means that no request of ours is waiting for an answer, so it holds before Open, fails
  // once the two requests are made, and holds again after both DOs.
  EXPECT_TRUE(host.Settled());
  host.Open();
  EXPECT_EQ(Bytes(host.Replies().begin(), host.Replies().end()),
            Bytes({Iac, Will, OptionEcho, Iac, Will, OptionSuppressGoAhead}));
  host.ClearReplies();
  EXPECT_FALSE(host.Settled());
  const Fed fed = Feed(host, {Iac, Do, OptionEcho, Cr, Nul, Iac, Do, OptionSuppressGoAhead});
  EXPECT_EQ(fed.data, Bytes({Cr}));
  EXPECT_TRUE(fed.replies.empty());  // answers to its own requests
  EXPECT_TRUE(host.LocalEcho());
  EXPECT_TRUE(host.Settled());
  // Only commands received are counted: the two DOs, not our own two WILLs or the CR NUL between
  // them.
  EXPECT_EQ(host.NegotiationsTaken(), 2u);
  EXPECT_EQ(host.LastNegotiation(), (std::array<uint8_t, 3>{Iac, Do, OptionSuppressGoAhead}));
  // Our requests are not made a second time.
  host.Open();
  EXPECT_TRUE(host.Replies().empty());
}

TEST(Telnet, EncodingNeverSplitsAnEscapedByte) {
  Telnet telnet;
  Feed(telnet, {Iac, Will, OptionEcho});
  const Bytes in = {'a', Iac, Cr};
  uint8_t out[2];
  // After 'a' one byte of room is left, too little for the pair, so Encode stops early and leaves
  // it free. The caller has to offer the rest again from the first byte not consumed.
  Telnet::Step step = telnet.Encode(in, out);
  EXPECT_EQ(step.consumed, 1u);  // 'a' fits, IAC IAC would not
  EXPECT_EQ(step.produced, 1u);
  step = telnet.Encode({in.data() + 1, 2}, out);
  // The doubled IAC fills both bytes, so the CR waits for another call.
  EXPECT_EQ(step.consumed, 1u);
  EXPECT_EQ(Bytes(out, out + 2), Bytes({Iac, Iac}));
}

}  // namespace
}  // namespace kota::platform
