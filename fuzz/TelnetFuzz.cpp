// The telnet engine against arbitrary bytes from a host: it never overruns its buffers, never
// stalls, decodes the same however the stream is cut, answers only with well-formed commands,
// and what it encodes decodes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/lines/Telnet.h"

using kota::platform::Telnet;
namespace telnet = kota::platform::telnet;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Replies are whole commands: IAC, a negotiation and its option, or a subnegotiation to its
// IAC SE.
void CheckCommands(std::span<const uint8_t> replies) {
  size_t i = 0;
  while (i < replies.size()) {
    Check(replies.size() - i >= 3 && replies[i] == telnet::Iac);
    if (replies[i + 1] == telnet::Sb) {
      i += 2;
      while (i + 1 < replies.size() && !(replies[i] == telnet::Iac && replies[i + 1] == telnet::Se))
        ++i;
      Check(i + 1 < replies.size());
      i += 2;
    } else {
      Check(replies[i + 1] >= telnet::Will);
      i += 3;
    }
  }
}

struct Decoded {
  std::vector<uint8_t> data;
  std::vector<uint8_t> replies;
};

Decoded DecodeAll(Telnet& engine, const uint8_t* in, size_t size, size_t chunk, size_t room) {
  Decoded out;
  std::vector<uint8_t> buffer(room);
  size_t at = 0;
  while (at < size) {
    const size_t n = chunk == 0 ? size - at : std::min(chunk, size - at);
    const Telnet::Step step = engine.Decode({in + at, n}, buffer);
    Check(step.consumed <= n && step.produced <= buffer.size());
    Check(step.consumed > 0 || step.produced > 0);  // with replies cleared and room, it moves on
    out.data.insert(out.data.end(), buffer.begin(), buffer.begin() + step.produced);
    const auto replies = engine.Replies();
    CheckCommands(replies);
    out.replies.insert(out.replies.end(), replies.begin(), replies.end());
    engine.ClearReplies();
    at += step.consumed;
    // An IAC held at the end of one call may come out in the next, never more.
    Check(out.data.size() <= at);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = data[0] % 9;
  const size_t room = data[0] / 9 % 5 + 1;
  ++data;
  --size;

  Telnet whole;
  const Decoded expected = DecodeAll(whole, data, size, 0, size + 1);
  Telnet cut;
  const Decoded got = DecodeAll(cut, data, size, chunk, room);
  Check(got.data == expected.data);
  Check(got.replies == expected.replies);

  // What one engine encodes, another in the same mode decodes back.
  for (bool binary : {false, true}) {
    Telnet sender, receiver;
    std::vector<uint8_t> setup = {telnet::Iac, telnet::Will, telnet::OptionEcho};
    if (binary) {
      setup.insert(setup.end(), {telnet::Iac, telnet::Will, telnet::OptionBinary, telnet::Iac,
                                 telnet::Do, telnet::OptionBinary});
    }
    DecodeAll(sender, setup.data(), setup.size(), 0, 16);
    DecodeAll(receiver, setup.data(), setup.size(), 0, 16);
    Check(sender.BinaryTransmit() == binary && receiver.BinaryReceive() == binary);
    std::vector<uint8_t> wire(2 * size + 2);
    size_t produced = 0, consumed = 0;
    while (consumed < size) {
      // Small output windows, to exercise the never-split rule.
      const size_t window = std::min<size_t>(room + 1, wire.size() - produced);
      const Telnet::Step step =
          sender.Encode({data + consumed, size - consumed}, {wire.data() + produced, window});
      Check(step.consumed > 0 && step.produced <= window);
      consumed += step.consumed;
      produced += step.produced;
    }
    const Decoded back = DecodeAll(receiver, wire.data(), produced, chunk, room);
    Check(back.data == std::vector<uint8_t>(data, data + size));
    Check(back.replies.empty());
  }
  return 0;
}
