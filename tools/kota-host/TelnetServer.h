#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kota::host {

// The server side of the telnet protocol as a pure byte engine, with no sockets. On connect the
// host offers to echo and to suppress go-ahead (a caller then sends character by character and
// leaves the echo to us); it agrees when the caller asks for BINARY either way and refuses every
// other option. The test peers' hosts use the same engine with a policy of their own. Each side of
// each option is on or off with a flag for a request still unanswered, so a request is answered
// only when it changes something and two engines never talk each other into a loop.
class TelnetServer {
 public:
  struct Policy {
    bool willEcho = true;      // offer to echo, and agree when asked to
    bool agreeBinary = true;   // agree when the caller asks for BINARY
    bool offerBinary = false;  // ask for BINARY both ways in the opening
  };

  TelnetServer() = default;
  explicit TelnetServer(Policy policy) : policy_(policy) {}

  // The opening requests, sent once right after the caller connects.
  std::string Opening();

  // Bytes from the caller: the data among them is appended to data, replies to the caller's
  // negotiation to replies (sent before any further data). Every negotiation the caller sent
  // is also added to seen when it is given.
  void Decode(std::span<const uint8_t> in, std::string& data, std::string& replies,
              std::vector<std::array<uint8_t, 3>>* seen = nullptr);

  // Data for the caller: IAC doubled and, while we do not send in BINARY, CR followed by NUL.
  void Encode(std::string_view data, std::string& out) const;

  bool BinaryFromCaller() const { return him_[Binary].on; }
  bool BinaryToCaller() const { return us_[Binary].on; }
  bool Echoing() const { return us_[Echo].on; }
  // Nothing we asked for is still unanswered.
  bool Settled() const;

  static constexpr uint8_t Se = 240, Sb = 250, Will = 251, Wont = 252, Do = 253, Dont = 254,
                           Iac = 255;
  static constexpr uint8_t Binary = 0, Echo = 1, SuppressGoAhead = 3;

 private:
  struct Side {
    bool on = false;
    bool asked = false;
  };
  enum class In : uint8_t { Data, Cr, Iac, Option, Sub, SubIac };

  void Negotiate(uint8_t command, uint8_t option, std::string& replies);
  bool WeAgree(uint8_t option) const {
    return option == SuppressGoAhead || (option == Binary && policy_.agreeBinary) ||
           (option == Echo && policy_.willEcho);
  }
  bool HeMay(uint8_t option) const {
    return option == SuppressGoAhead || (option == Binary && policy_.agreeBinary);
  }

  Policy policy_;

  std::array<Side, 256> us_{};   // what we send (the caller's DO / DONT)
  std::array<Side, 256> him_{};  // what the caller sends (its WILL / WONT)
  In in_ = In::Data;
  uint8_t command_ = 0;
};

}  // namespace kota::host
