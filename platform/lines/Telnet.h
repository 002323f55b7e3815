#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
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

// The client side of the telnet protocol as a pure byte-in, byte-out engine, with no sockets.
//
// A connection starts as a plain byte stream. The first option negotiation the host sends
// shows that it speaks telnet; from then on IAC is escaped both ways, the engine asks for
// BINARY both ways and SUPPRESS-GO-AHEAD both ways, accepts the host's ECHO, tells a host that
// asks the terminal's type (HostTerminalType, at every SEND) and its window size (HostColumns by
// HostRows, once the option is on), and refuses every other option. Negotiation follows the Q
// method: each side of each option is NO, YES, WANTNO or WANTYES, and only a request that changes
// that state is answered, so two engines can never talk each other into a loop. Outside BINARY a
// received CR NUL is CR, and a sent CR is sent as CR NUL.
class Telnet {
 public:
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
  Step Encode(std::span<const uint8_t> in, std::span<uint8_t> out);

  std::span<const uint8_t> Replies() const { return {replies_.data(), replyCount_}; }
  void ClearReplies() { replyCount_ = 0; }

  // Whether the host has negotiated at all (until then the stream is plain).
  bool Negotiating() const { return negotiating_; }
  // The host sends in BINARY.
  bool BinaryReceive() const { return him_[telnet::OptionBinary] == Q::Yes; }
  // We send in BINARY.
  bool BinaryTransmit() const { return us_[telnet::OptionBinary] == Q::Yes; }
  bool RemoteEcho() const { return him_[telnet::OptionEcho] == Q::Yes; }
  bool RemoteSuppressGoAhead() const { return him_[telnet::OptionSuppressGoAhead] == Q::Yes; }
  bool LocalSuppressGoAhead() const { return us_[telnet::OptionSuppressGoAhead] == Q::Yes; }

 private:
  enum class Q : uint8_t { No, Yes, WantNo, WantYes };
  enum class In : uint8_t { Data, PlainIac, Cr, Iac, Option, Sub, SubIac };

  void Command(uint8_t command, uint8_t option);
  void StartNegotiating();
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
  static bool WeAccept(uint8_t option);   // the host asks us to enable it (DO)
  static bool HimAccept(uint8_t option);  // the host offers to enable it (WILL)

  std::array<Q, 256> us_{};
  std::array<Q, 256> him_{};
  std::array<uint8_t, ReplyCapacity> replies_{};
  size_t replyCount_ = 0;
  In in_ = In::Data;
  uint8_t command_ = 0;
  // The start of the subnegotiation being received (its option, then its first data byte).
  std::array<uint8_t, SubnegotiationKept> sub_{};
  size_t subLength_ = 0;
  bool negotiating_ = false;
};

}  // namespace kota::platform
