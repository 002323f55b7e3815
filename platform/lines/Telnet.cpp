#include "platform/lines/Telnet.h"

#include <algorithm>
#include <cstring>

namespace kota::platform {

using namespace telnet;

namespace {
constexpr size_t CommandLength = 3;  // IAC, the command, the option
constexpr size_t OpeningLength = TelnetPolicy::RequestLimit * CommandLength;
// IAC SB NAWS, width and height as two bytes each (80 and 25 need no IAC doubled), IAC SE.
constexpr size_t WindowSizeLength = 9;
// IAC SB TERMINAL-TYPE IS, the name, IAC SE.
constexpr size_t TerminalTypeLength = 6 + HostTerminalType.size();
// The most one input byte can add to the replies: a negotiation answer with what the option
// says at once, plus our own opening requests when it is the host's first negotiation; or the
// answer to a subnegotiation.
constexpr size_t MaxRepliesPerByte =
    std::max(CommandLength + WindowSizeLength + OpeningLength, TerminalTypeLength);
static_assert(HostColumns < Iac && HostRows < Iac, "the window size is sent without doubling");

// The bytes at the start of [from, from + most) that are data as they stand: everything before
// the first IAC, and before the first CR when a CR may be followed by a NUL to drop.
size_t PlainRun(const uint8_t* from, size_t most, bool crCounts) {
  const void* iac = std::memchr(from, Iac, most);
  size_t run = iac != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(iac) - from) : most;
  if (crCounts) {
    if (const void* cr = std::memchr(from, Cr, run)) {
      run = static_cast<size_t>(static_cast<const uint8_t*>(cr) - from);
    }
  }
  return run;
}
}  // namespace

TelnetPolicy TerminalTelnetPolicy() {
  TelnetPolicy policy;
  policy.ours = {OptionBinary, OptionSuppressGoAhead, OptionTerminalType, OptionWindowSize};
  policy.his = {OptionBinary, OptionSuppressGoAhead, OptionEcho};
  policy.requests = {{{Do, OptionBinary},
                      {Will, OptionBinary},
                      {Do, OptionSuppressGoAhead},
                      {Will, OptionSuppressGoAhead}}};
  policy.requestCount = 4;
  policy.plainUntilNegotiated = true;
  return policy;
}

Telnet::Telnet(const TelnetPolicy& policy)
    : policy_(policy), negotiating_(!policy.plainUntilNegotiated) {}

bool Telnet::Settled() const {
  for (size_t option = 0; option < us_.size(); ++option) {
    for (const Q q : {us_[option], him_[option]}) {
      if (q == Q::WantYes || q == Q::WantNo) return false;
    }
  }
  return true;
}

void Telnet::Reply(uint8_t command, uint8_t option) {
  // Decode keeps MaxRepliesPerByte free before every byte, so this always fits.
  replies_[replyCount_++] = Iac;
  replies_[replyCount_++] = command;
  replies_[replyCount_++] = option;
}

void Telnet::ReplyBytes(std::span<const uint8_t> bytes) {
  std::memcpy(replies_.data() + replyCount_, bytes.data(), bytes.size());
  replyCount_ += bytes.size();
}

void Telnet::Enabled(uint8_t option) {
  // A client that agrees to NAWS sends its size at once (and again on a change, which ours
  // never has).
  if (option != OptionWindowSize) return;
  const uint8_t size[WindowSizeLength] = {Iac,
                                          Sb,
                                          OptionWindowSize,
                                          0,
                                          static_cast<uint8_t>(HostColumns),
                                          0,
                                          static_cast<uint8_t>(HostRows),
                                          Iac,
                                          Se};
  ReplyBytes(size);
}

void Telnet::EndSubnegotiation() {
  // TERMINAL-TYPE SEND asks for the next name on our list; with a list of one, that name every
  // time, which also tells the host the list has ended.
  if (subLength_ < 2 || sub_[0] != OptionTerminalType || sub_[1] != TerminalTypeSend ||
      us_[OptionTerminalType] != Q::Yes) {
    return;
  }
  std::array<uint8_t, TerminalTypeLength> reply{};
  size_t at = 0;
  for (uint8_t b : {Iac, Sb, OptionTerminalType, TerminalTypeIs}) reply[at++] = b;
  for (char c : HostTerminalType) reply[at++] = static_cast<uint8_t>(c);
  reply[at++] = Iac;
  reply[at++] = Se;
  ReplyBytes(reply);
}

void Telnet::Open() {
  negotiating_ = true;
  for (size_t i = 0; i < policy_.requestCount; ++i) {
    const TelnetPolicy::Request& request = policy_.requests[i];
    Q& state = request.command == Do ? him_[request.option] : us_[request.option];
    if (state == Q::No) {
      state = Q::WantYes;
      Reply(request.command, request.option);
    }
  }
}

void Telnet::Command(uint8_t command, uint8_t option) {
  const bool first = !negotiating_;
  negotiating_ = true;
  last_ = {Iac, command, option};
  ++negotiationsTaken_;
  // The host's side of the option (WILL / WONT) or ours (DO / DONT).
  const bool hisSide = command == Will || command == Wont;
  const bool enable = command == Will || command == Do;
  Q& state = hisSide ? him_[option] : us_[option];
  const uint8_t yes = hisSide ? Do : Will;
  const uint8_t no = hisSide ? Dont : Wont;
  if (enable) {
    switch (state) {
      case Q::No:
        if ((hisSide ? policy_.his : policy_.ours).Has(option)) {
          state = Q::Yes;
          Reply(yes, option);
          if (!hisSide) Enabled(option);
        } else {
          Reply(no, option);
        }
        break;
      case Q::Yes:
        break;
      case Q::WantNo:  // the host answered our refusal with an offer: it stays off
        state = Q::No;
        break;
      case Q::WantYes:
        state = Q::Yes;
        if (!hisSide) Enabled(option);
        break;
    }
  } else {
    switch (state) {
      case Q::No:
        break;
      case Q::Yes:
        state = Q::No;
        Reply(no, option);
        break;
      case Q::WantNo:
      case Q::WantYes:
        state = Q::No;
        break;
    }
  }
  // Our own requests follow the answer to the host's first negotiation, for the options the
  // host has not already settled.
  if (first) Open();
}

Telnet::Step Telnet::Decode(std::span<const uint8_t> in, std::span<uint8_t> data) {
  Step step;
  while (step.consumed < in.size()) {
    if (replyCount_ + MaxRepliesPerByte > ReplyCapacity) break;
    if (in_ == In::Data) {
      // Data between the bytes that mean something is copied as a run, not byte by byte: the
      // reader thread's whole cost on a binary stream (bench_DownloadBench, over the modem). A
      // run adds no replies, so the check above holds for all of it.
      const size_t n = PlainRun(in.data() + step.consumed,
                                std::min(in.size() - step.consumed, data.size() - step.produced),
                                negotiating_ && !BinaryReceive());
      if (n != 0) {
        std::memcpy(data.data() + step.produced, in.data() + step.consumed, n);
        step.consumed += n;
        step.produced += n;
        continue;
      }
    }
    const uint8_t b = in[step.consumed];
    const bool room = step.produced < data.size();
    switch (in_) {
      case In::Data:
        if (b == Iac) {
          in_ = negotiating_ ? In::Iac : In::PlainIac;
          break;
        }
        if (!room) return step;
        data[step.produced++] = b;
        if (b == Cr && negotiating_ && !BinaryReceive()) in_ = In::Cr;
        break;
      case In::PlainIac:
        // Only a negotiation shows a telnet host; anything else keeps the IAC as data.
        if (b >= Sb && b <= Dont) {
          in_ = In::Iac;
          continue;  // take b again as the command after IAC
        }
        if (!room) return step;
        data[step.produced++] = Iac;
        in_ = In::Data;
        continue;  // b has not been used yet
      case In::Cr:
        in_ = In::Data;
        if (b != Nul) continue;  // CR LF and a bare CR keep what follows
        break;
      case In::Iac:
        if (b == Iac) {
          if (!room) return step;
          data[step.produced++] = Iac;
          in_ = In::Data;
        } else if (b == Sb) {
          if (!negotiating_) Open();
          in_ = In::Sub;
          subLength_ = 0;
        } else if (b >= Will) {
          command_ = b;
          in_ = In::Option;
        } else {
          in_ = In::Data;  // NOP, GA, DM and the other one-byte commands mean nothing here
        }
        break;
      case In::Option:
        Command(command_, b);
        in_ = In::Data;
        break;
      case In::Sub:
        if (b == Iac) {
          in_ = In::SubIac;
        } else {
          KeepSubnegotiation(b);
        }
        break;
      case In::SubIac:
        if (b == Iac) {
          KeepSubnegotiation(Iac);
          in_ = In::Sub;
        } else if (b == Se) {
          EndSubnegotiation();
          in_ = In::Data;
        } else {
          // An unterminated subnegotiation: take this as the command it looks like.
          in_ = In::Iac;
          continue;
        }
        break;
    }
    ++step.consumed;
  }
  return step;
}

size_t Telnet::Flush(std::span<uint8_t> data) {
  if (in_ != In::PlainIac || data.empty()) return 0;
  data[0] = Iac;
  in_ = In::Data;
  return 1;
}

Telnet::Step Telnet::Encode(std::span<const uint8_t> in, std::span<uint8_t> out) const {
  Step step;
  if (!negotiating_) {
    const size_t n = std::min(in.size(), out.size());
    std::copy_n(in.begin(), n, out.begin());
    return {n, n};
  }
  const bool binary = BinaryTransmit();
  while (step.consumed < in.size()) {
    // The bytes that go as they are, copied as a run, as Decode does.
    const size_t n =
        PlainRun(in.data() + step.consumed,
                 std::min(in.size() - step.consumed, out.size() - step.produced), !binary);
    if (n != 0) {
      std::memcpy(out.data() + step.produced, in.data() + step.consumed, n);
      step.consumed += n;
      step.produced += n;
      continue;
    }
    const uint8_t b = in[step.consumed];
    const bool doubled = b == Iac || (b == Cr && !binary);
    if (out.size() - step.produced < (doubled ? 2u : 1u)) break;
    out[step.produced++] = b;
    if (b == Iac) out[step.produced++] = Iac;
    if (b == Cr && !binary) out[step.produced++] = Nul;
    ++step.consumed;
  }
  return step;
}

}  // namespace kota::platform
