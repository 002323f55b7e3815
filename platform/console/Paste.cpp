/*
 * Turns pasted UTF-8 into code page 437 key codes and types them one by one. Offer stores the keys
 * and, for more than one line, holds them until Answer. Each Feed then pushes at most one key, and
 * the last one empties the store.
 */
#include "platform/console/Paste.h"

#include <string>
#include <utility>

#include "platform/console/Cp437Codec.h"
#include "platform/machine/Machine.h"

namespace kota::platform {

namespace {

constexpr char CarriageReturn = '\r';
constexpr char LineFeed = '\n';
constexpr char Tab = '\t';

}  // namespace

std::string Paste::KeysOf(std::string_view utf8) {
  std::string keys;
  size_t at = 0;
  while (at < utf8.size() && keys.size() < KeyLimit) {
    const char32_t c = DecodeUtf8(utf8, at);
    if (c == CarriageReturn || c == LineFeed) {
      // CR LF is one line end.
      if (c == CarriageReturn && at < utf8.size() && utf8[at] == LineFeed) ++at;
      keys += CarriageReturn;
      continue;
    }
    if (c == static_cast<char32_t>(Tab)) {
      keys += Tab;
      continue;
    }
    if (c < 0x20 || c == 0x7F) continue;
    if (const auto code = UnicodeToCp437(c)) keys += static_cast<char>(*code);
  }
  return keys;
}

int Paste::LinesOf(std::string_view keys) {
  if (keys.empty()) return 0;
  int lines = 0;
  for (const char c : keys) lines += c == CarriageReturn ? 1 : 0;
  // The keys a, CR, b hold one CR and make 2 lines; a, CR, b, CR hold two and still make 2.
  return keys.back() == CarriageReturn ? lines : lines + 1;
}

bool Paste::Offer(std::string keys) {
  keys_ = std::move(keys);
  next_ = 0;
  // A paste of many lines may be a mistake that sends a page of text to a host.
  asking_ = LinesOf(keys_) > 1;
  return asking_;
}

std::string Paste::Question() const {
  return "Paste " + std::to_string(LinesOf(keys_)) + " lines? (Y/N)";
}

void Paste::Answer(bool yes) {
  // With no keys left Typing() stays false, so Feed does nothing.
  if (!yes) keys_.clear();
  asking_ = false;
}

bool Paste::Feed(Machine& machine) {
  if (!Typing() || !machine.keyboard.Empty()) return false;
  for (int com = 1; com <= ComPorts; ++com) {
    Line* line = machine.cpu.UartAt(com).PluggedLine();
    // One full line on any port holds the paste back; a port without a line does not.
    if (line != nullptr && !line->TransmitReady()) return false;
  }
  machine.keyboard.Push(Key::Char(static_cast<uint8_t>(keys_[next_++])));
  if (!Typing()) Stop();
  return true;
}

}  // namespace kota::platform
