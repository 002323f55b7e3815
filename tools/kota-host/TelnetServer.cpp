#include "tools/kota-host/TelnetServer.h"

#include <cstring>

namespace kota::host {

namespace {

platform::TelnetPolicy HostPolicy(TelnetServer::Policy wanted) {
  using T = TelnetServer;
  platform::TelnetPolicy policy;
  policy.plainUntilNegotiated = false;
  policy.ours = {T::SuppressGoAhead};
  policy.his = {T::SuppressGoAhead};
  if (wanted.agreeBinary) {
    policy.ours.Add(T::Binary);
    policy.his.Add(T::Binary);
  }
  if (wanted.willEcho) policy.ours.Add(T::Echo);
  auto ask = [&](uint8_t command, uint8_t option) {
    policy.requests[policy.requestCount++] = {command, option};
  };
  if (wanted.willEcho) ask(T::Will, T::Echo);
  ask(T::Will, T::SuppressGoAhead);
  if (wanted.offerBinary) {
    ask(T::Will, T::Binary);
    ask(T::Do, T::Binary);
  }
  return policy;
}

std::span<uint8_t> Room(std::string& text, size_t from) {
  return {reinterpret_cast<uint8_t*>(text.data()) + from, text.size() - from};
}

// The bytes before the first IAC, or 1 when the first is one.
size_t UpToIac(std::span<const uint8_t> in) {
  const void* iac = std::memchr(in.data(), TelnetServer::Iac, in.size());
  const size_t before = iac != nullptr
                            ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - in.data())
                            : in.size();
  return before == 0 ? 1 : before;
}

}  // namespace

TelnetServer::TelnetServer(Policy policy) : engine_(HostPolicy(policy)) {}

void TelnetServer::TakeReplies(std::string& replies) {
  const std::span<const uint8_t> bytes = engine_.Replies();
  replies.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  engine_.ClearReplies();
}

std::string TelnetServer::Opening() {
  std::string out;
  TakeReplies(out);
  engine_.Open();
  TakeReplies(out);
  return out;
}

void TelnetServer::Decode(std::span<const uint8_t> in, std::string& data, std::string& replies,
                          std::vector<std::array<uint8_t, 3>>* seen) {
  size_t produced = data.size();
  while (!in.empty()) {
    // Room for the rest of the input and a byte the engine held from before.
    if (data.size() - produced <= in.size()) data.resize(produced + in.size() + 1);
    // For whoever watches the negotiations, the input goes in pieces that each end before an
    // IAC or are one: a negotiation starts with IAC, so no piece ends more than one.
    const std::span<const uint8_t> piece = seen != nullptr ? in.first(UpToIac(in)) : in;
    const uint64_t taken = engine_.NegotiationsTaken();
    const platform::Telnet::Step step = engine_.Decode(piece, Room(data, produced));
    produced += step.produced;
    in = in.subspan(step.consumed);
    if (seen != nullptr && engine_.NegotiationsTaken() != taken)
      seen->push_back(engine_.LastNegotiation());
    TakeReplies(replies);
  }
  data.resize(produced);
}

void TelnetServer::Encode(std::string_view data, std::string& out) const {
  // Each byte becomes at most two.
  const size_t start = out.size();
  out.resize(start + 2 * data.size());
  const platform::Telnet::Step step = engine_.Encode(
      {reinterpret_cast<const uint8_t*>(data.data()), data.size()}, Room(out, start));
  out.resize(start + step.produced);
}

}  // namespace kota::host
