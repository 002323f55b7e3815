#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/lines/HostLink.h"
#include "platform/lines/SshLink.h"

namespace kota::platform {

// The modem's side of what a call asks the user: it writes the question as the modem's own
// output, each line after ModemTalkMark, and reads the answer from the keys the user types,
// echoing them (a secret as one asterisk a character). What was typed is wiped once the answer
// has been handed on.
class ModemPrompt {
 public:
  enum class Step : uint8_t {
    Typing,     // the answer goes on
    Answered,   // Answer() holds it
    Abandoned,  // the user gave up the call (Escape or Ctrl-C)
  };

  // Appends the text that shows question to out, and opens the prompt when it asks.
  void Show(const LinkQuestion& question, std::string& out);
  bool Open() const { return open_; }
  // A byte the user typed while the prompt is open; its echo is appended to echo.
  Step Type(uint8_t byte, std::string& echo);
  std::string_view Answer() const { return typed_.View(); }
  // Closes the prompt and wipes what was typed.
  void Close();

 private:
  LinkQuestion::Kind kind_ = LinkQuestion::Kind::Notice;
  bool open_ = false;
  SecretText typed_;
};

}  // namespace kota::platform
