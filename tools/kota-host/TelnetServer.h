#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kota::host {

// The server side of the telnet protocol as a pure byte engine, with no sockets. On connect the
// host offers to echo and to suppress go-ahead (a caller then sends character by character and
// leaves the echo to us); it agrees when the caller asks for BINARY either way and refuses every
// other option. Each side of each option is on or off with a flag for a request still
// unanswered, so a request is answered only when it changes something and two engines never
// talk each other into a loop.
class TelnetServer {
 public:
  // The opening requests, sent once right after the caller connects.
  std::string Opening();

  // Bytes from the caller: the data among them is appended to data, replies to the caller's
  // negotiation to replies (sent before any further data).
  void Decode(std::span<const uint8_t> in, std::string& data, std::string& replies);

  // Data for the caller: IAC doubled and, while we do not send in BINARY, CR followed by NUL.
  void Encode(std::string_view data, std::string& out) const;

  bool BinaryFromCaller() const { return him_[Binary].on; }
  bool BinaryToCaller() const { return us_[Binary].on; }
  bool Echoing() const { return us_[Echo].on; }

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
  static bool WeAgree(uint8_t option) {
    return option == Binary || option == SuppressGoAhead || option == Echo;
  }
  static bool HeMay(uint8_t option) { return option == Binary || option == SuppressGoAhead; }

  std::array<Side, 256> us_{};   // what we send (the caller's DO / DONT)
  std::array<Side, 256> him_{};  // what the caller sends (its WILL / WONT)
  In in_ = In::Data;
  uint8_t command_ = 0;
};

}  // namespace kota::host
