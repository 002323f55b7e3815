#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/lines/Telnet.h"

namespace kota::host {

// The server side of the telnet protocol: the terminal's own engine with the host's policy,
// over strings. On connect the host offers to echo and to suppress go-ahead (a caller then
// sends character by character and leaves the echo to us); it agrees when the caller asks for
// BINARY either way and refuses every other option. The test peers' hosts use the same engine
// with a policy of their own.
class TelnetServer {
 public:
  struct Policy {
    bool willEcho = true;      // offer to echo, and agree when asked to
    bool agreeBinary = true;   // agree when the caller asks for BINARY
    bool offerBinary = false;  // ask for BINARY both ways in the opening
  };

  TelnetServer() : TelnetServer(Policy{}) {}
  explicit TelnetServer(Policy policy);

  // The opening requests, sent once right after the caller connects.
  std::string Opening();

  // Bytes from the caller: the data among them is appended to data, replies to the caller's
  // negotiation to replies (sent before any further data). Every negotiation the caller sent
  // is also added to seen when it is given.
  void Decode(std::span<const uint8_t> in, std::string& data, std::string& replies,
              std::vector<std::array<uint8_t, 3>>* seen = nullptr);

  // Data for the caller: IAC doubled and, while we do not send in BINARY, CR followed by NUL.
  void Encode(std::string_view data, std::string& out) const;

  bool BinaryFromCaller() const { return engine_.BinaryReceive(); }
  bool BinaryToCaller() const { return engine_.BinaryTransmit(); }
  bool Echoing() const { return engine_.LocalEcho(); }
  // Nothing we asked for is still unanswered.
  bool Settled() const { return engine_.Settled(); }

  static constexpr uint8_t Se = platform::telnet::Se, Sb = platform::telnet::Sb,
                           Will = platform::telnet::Will, Wont = platform::telnet::Wont,
                           Do = platform::telnet::Do, Dont = platform::telnet::Dont,
                           Iac = platform::telnet::Iac;
  static constexpr uint8_t Binary = platform::telnet::OptionBinary,
                           Echo = platform::telnet::OptionEcho,
                           SuppressGoAhead = platform::telnet::OptionSuppressGoAhead;

 private:
  void TakeReplies(std::string& replies);

  platform::Telnet engine_;
};

}  // namespace kota::host
