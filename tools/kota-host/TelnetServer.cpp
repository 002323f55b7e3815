/*
 * Separates the caller's data from the telnet commands mixed into it, and escapes the bytes going
 * back. Decode moves through its states one byte at a time and keeps its place between calls, so a
 * command split over two reads is still understood. Each complete option command goes to
 * Negotiate, which updates the flags of one side of that option. Those flags in turn decide how
 * both Decode and Encode treat a NUL after CR.
 */
#include "tools/kota-host/TelnetServer.h"

namespace kota::host {

namespace {
constexpr uint8_t Cr = 13, Nul = 0;

void Put(std::string& out, uint8_t a, uint8_t b, uint8_t c) {
  out += static_cast<char>(a);
  out += static_cast<char>(b);
  out += static_cast<char>(c);
}
}  // namespace

std::string TelnetServer::Opening() {
  std::string out;
  auto ask = [&](std::array<Side, 256>& sides, uint8_t command, uint8_t option) {
    Side& side = sides[option];
    if (side.on || side.asked) return;
    side.asked = true;
    Put(out, Iac, command, option);
  };
  if (policy_.willEcho) ask(us_, Will, Echo);
  ask(us_, Will, SuppressGoAhead);
  if (policy_.offerBinary) {
    ask(us_, Will, Binary);
    ask(him_, Do, Binary);
  }
  return out;
}

// A refusal clears the asked flag just as an agreement does, so this turns true once each request
// has had either answer.
bool TelnetServer::Settled() const {
  for (size_t i = 0; i < us_.size(); ++i) {
    if (us_[i].asked || him_[i].asked) return false;
  }
  return true;
}

void TelnetServer::Negotiate(uint8_t command, uint8_t option, std::string& replies) {
  const bool ours = command == Do || command == Dont;
  Side& side = ours ? us_[option] : him_[option];
  const bool enable = command == Do || command == Will;
  if (enable) {
    if (side.on) return;
    // Replying here would answer an answer, so only the flags change.
    if (side.asked) {  // the answer to our own request
      side.asked = false;
      side.on = true;
      return;
    }
    const bool agree = ours ? WeAgree(option) : HeMay(option);
    side.on = agree;
    Put(replies, Iac, agree ? (ours ? Will : Do) : (ours ? Wont : Dont), option);
  } else {
    // Turning off what is already off gets no reply; only a real change is confirmed.
    const bool wasOn = side.on;
    side.on = false;
    if (side.asked) {  // our request refused
      side.asked = false;
      return;
    }
    if (wasOn) Put(replies, Iac, ours ? Wont : Dont, option);
  }
}

void TelnetServer::Decode(std::span<const uint8_t> in, std::string& data, std::string& replies,
                          std::vector<std::array<uint8_t, 3>>* seen) {
  for (const uint8_t b : in) {
    switch (in_) {
      case In::Cr:
        in_ = In::Data;
        if (b == Nul) break;  // CR NUL is a bare CR
        [[fallthrough]];
      case In::Data:
        if (b == Iac) {
          in_ = In::Iac;
        } else {
          data += static_cast<char>(b);
          if (b == Cr && !him_[Binary].on) in_ = In::Cr;
        }
        break;
      case In::Iac:
        in_ = In::Data;
        // Iac is tested first because 255 would also pass the test for Will and above. Commands
        // below Sb, such as 241, are dropped.
        if (b == Iac) {
          data += static_cast<char>(Iac);
        } else if (b == Sb) {
          in_ = In::Sub;
        } else if (b >= Will) {
          command_ = b;
          in_ = In::Option;
        }
        break;
      case In::Option:
        if (seen) seen->push_back({Iac, command_, b});
        Negotiate(command_, b, replies);
        in_ = In::Data;
        break;
      case In::Sub:
        if (b == Iac) in_ = In::SubIac;
        break;
      case In::SubIac:
        // Only IAC SE ends a subnegotiation; its content is discarded.
        in_ = b == Se ? In::Data : In::Sub;
        break;
    }
  }
}

void TelnetServer::Encode(std::string_view data, std::string& out) const {
  const bool binary = us_[Binary].on;
  for (const char c : data) {
    const auto b = static_cast<uint8_t>(c);
    out += c;
    if (b == Iac) out += c;
    if (b == Cr && !binary) out += static_cast<char>(Nul);
  }
}

}  // namespace kota::host
