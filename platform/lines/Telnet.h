#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "platform/lines/HostLink.h"

namespace kota::platform {

namespace telnet {
inline constexpr uint8_t Se = 240;
inline constexpr uint8_t Nop = 241;
inline constexpr uint8_t Ga = 249;
inline constexpr uint8_t Sb = 250;
inline constexpr uint8_t Will = 251;
inline constexpr uint8_t Wont = 252;
inline constexpr uint8_t Do = 253;
inline constexpr uint8_t Dont = 254;
inline constexpr uint8_t Iac = 255;

inline constexpr uint8_t OptionBinary = 0;
inline constexpr uint8_t OptionEcho = 1;
inline constexpr uint8_t OptionSuppressGoAhead = 3;
inline constexpr uint8_t OptionTerminalType = 24;
inline constexpr uint8_t OptionWindowSize = 31;

// The terminal type subnegotiation's commands.
inline constexpr uint8_t TerminalTypeIs = 0;
inline constexpr uint8_t TerminalTypeSend = 1;

inline constexpr uint8_t Cr = 13;
inline constexpr uint8_t Lf = 10;
inline constexpr uint8_t Nul = 0;
}  // namespace telnet

// Options as a set: the few this engine does are all below 64.
class TelnetOptions {
 public:
  constexpr TelnetOptions() = default;
  constexpr TelnetOptions(std::initializer_list<uint8_t> options) {
    for (const uint8_t option : options) Add(option);
  }
  constexpr void Add(uint8_t option) {
    if (option < Limit) bits_ |= uint64_t{1} << option;
  }
  constexpr bool Has(uint8_t option) const {
    return option < Limit && ((bits_ >> option) & 1) != 0;
  }

 private:
  static constexpr uint8_t Limit = 64;
  uint64_t bits_ = 0;
};

// What one end of a telnet connection agrees to and asks for.
struct TelnetPolicy {
  // The most requests an end makes of its own.
  static constexpr size_t RequestLimit = 4;
  struct Request {
    uint8_t command = 0;  // Will or Do
    uint8_t option = 0;
  };

  TelnetOptions ours;  // options we turn on for ourselves when the peer asks (its DO)
  TelnetOptions his;   // options we let the peer turn on (its WILL)
  // Our own requests, in the order they are sent.
  std::array<Request, RequestLimit> requests{};
  size_t requestCount = 0;
  // The caller's side: the stream is plain until the host negotiates, and our requests follow
  // the answer to its first negotiation. Otherwise (the host's side) the stream is telnet from
  // the start and the requests go out when asked for (Open).
  bool plainUntilNegotiated = true;
};

// The terminal's side, as the built-in modem calls: BINARY and SUPPRESS-GO-AHEAD asked for
// both ways, the host's ECHO accepted, the terminal's type and window size told.
TelnetPolicy TerminalTelnetPolicy();

// The telnet protocol as a pure byte-in, byte-out engine, with no sockets, for either end of a
// connection; its policy says what it agrees to and asks for.
//
// The terminal's connection starts as a plain byte stream. The first option negotiation the
// host sends shows that it speaks telnet; from then on IAC is escaped both ways, the engine asks
// for BINARY both ways and SUPPRESS-GO-AHEAD both ways, accepts the host's ECHO, tells a host that
// asks the terminal's type (HostTerminalType, at every SEND) and its window size (HostColumns by
// HostRows, once the option is on), and refuses every other option. Negotiation follows the Q
// method: each side of each option is NO, YES, WANTNO or WANTYES, and only a request that changes
// that state is answered, so two engines can never talk each other into a loop. Outside BINARY a
// received CR NUL is CR, and a sent CR is sent as CR NUL. Inside a subnegotiation IAC IAC is the
// data byte 255 and IAC SE ends it; IAC and any other byte ends it too and is that command.
class Telnet {
 public:
  Telnet() : Telnet(TerminalTelnetPolicy()) {}
  explicit Telnet(const TelnetPolicy& policy);
  // Replies waiting to be sent are kept here; Decode stops early rather than overflow it.
  static constexpr size_t ReplyCapacity = 256;
  // Subnegotiation bytes kept to read a host's request; longer ones are skipped to their end.
  static constexpr size_t SubnegotiationKept = 2;

  struct Step {
    size_t consumed = 0;  // input bytes used
    size_t produced = 0;  // output bytes written
  };

  // Bytes from the host: the data among them goes to data (over the whole stream never more
  // bytes than came in); replies to the host's negotiation collect in Replies(). Stops when the
  // input or the data room is used up, or when the replies are nearly full (send and clear them,
  // then call again with the rest).
  Step Decode(std::span<const uint8_t> in, std::span<uint8_t> data);

  // The end of a burst from the host: an IAC held back to see whether a negotiation follows
  // (which would show a telnet host) is data after all, since the stream has paused. Returns
  // the bytes written to data (0 or 1).
  size_t Flush(std::span<uint8_t> data);
  bool HoldsByte() const { return in_ == In::PlainIac; }

  // Bytes for the host: IAC doubled and, outside BINARY, CR followed by NUL. Writes at most
  // out.size() bytes and never splits the encoding of one byte.
  Step Encode(std::span<const uint8_t> in, std::span<uint8_t> out) const;

  std::span<const uint8_t> Replies() const { return {replies_.data(), replyCount_}; }
  void ClearReplies() { replyCount_ = 0; }

  // Starts negotiating now: our requests go to Replies(), for the options not settled already.
  // The host's side calls it once the caller has connected; the terminal's side starts by
  // itself at the host's first negotiation.
  void Open();
  // Negotiations the peer has sent (IAC, the command, the option), counted, and the last one.
  uint64_t NegotiationsTaken() const { return negotiationsTaken_; }
  std::array<uint8_t, 3> LastNegotiation() const { return last_; }

  // Whether the host has negotiated at all (until then the stream is plain).
  bool Negotiating() const { return negotiating_; }
  // The host sends in BINARY.
  bool BinaryReceive() const { return him_[telnet::OptionBinary] == Q::Yes; }
  // We send in BINARY.
  bool BinaryTransmit() const { return us_[telnet::OptionBinary] == Q::Yes; }
  bool RemoteEcho() const { return him_[telnet::OptionEcho] == Q::Yes; }
  bool LocalEcho() const { return us_[telnet::OptionEcho] == Q::Yes; }
  bool RemoteSuppressGoAhead() const { return him_[telnet::OptionSuppressGoAhead] == Q::Yes; }
  bool LocalSuppressGoAhead() const { return us_[telnet::OptionSuppressGoAhead] == Q::Yes; }
  // Nothing we asked for is still unanswered.
  bool Settled() const;

 private:
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };
  enum class In : uint8_t { Data, PlainIac, Cr, Iac, Option, Sub, SubIac };

  void Command(uint8_t command, uint8_t option);
  void Reply(uint8_t command, uint8_t option);
  void ReplyBytes(std::span<const uint8_t> bytes);
  // The host's subnegotiation has ended: answer it if it asks something of an option of ours.
  void EndSubnegotiation();
  void KeepSubnegotiation(uint8_t b) {
    if (subLength_ < SubnegotiationKept) sub_[subLength_] = b;
    if (subLength_ <= SubnegotiationKept) ++subLength_;
  }
  // Our side of an option has just been switched on: what that option says at once.
  void Enabled(uint8_t option);

  TelnetPolicy policy_;
  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  std::array<uint8_t, ReplyCapacity> replies_{};
  size_t replyCount_ = 0;
  In in_ = In::Data;
  uint8_t command_ = 0;
  std::array<uint8_t, 3> last_{};
  uint64_t negotiationsTaken_ = 0;
  // The start of the subnegotiation being received (its option, then its first data byte).
  std::array<uint8_t, SubnegotiationKept> sub_{};
  size_t subLength_ = 0;
  bool negotiating_ = false;
};

}  // namespace kota::platform
