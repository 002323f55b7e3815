#include "platform/lines/ModemPrompt.h"

#include "platform/base/Ascii.h"
#include "platform/machine/ModemTalk.h"

namespace kota::platform {

namespace {

constexpr uint8_t Cr = 13;
constexpr uint8_t Backspace = 8;
constexpr uint8_t Delete = 127;
constexpr uint8_t Escape = 27;
constexpr uint8_t CtrlC = 3;
constexpr std::string_view LineEnd = "\r\n";
constexpr std::string_view Rubout = "\b \b";

}  // namespace

void ModemPrompt::Show(const LinkQuestion& question, std::string& out) {
  // Each line starts one of its own, and whatever the modem says next does the same, so the
  // last line (a prompt, or the answer's echo) ends when the next output begins.
  out.append(LineEnd);
  std::string_view text = question.text;
  for (;;) {
    const size_t end = text.find('\n');
    out.append(ModemTalkMark).append(text.substr(0, end));
    if (end == std::string_view::npos) break;
    out.append(LineEnd);
    text.remove_prefix(end + 1);
  }
  kind_ = question.kind;
  open_ = kind_ != LinkQuestion::Kind::Notice;
  typed_.Wipe();
}

ModemPrompt::Step ModemPrompt::Type(uint8_t byte, std::string& echo) {
  if (byte == Escape || byte == CtrlC) {
    Close();
    return Step::Abandoned;
  }
  if (kind_ == LinkQuestion::Kind::YesNo) {
    // One key answers; only Y is a yes.
    const bool yes = UpperCase(static_cast<char>(byte)) == 'Y';
    typed_.Assign(yes ? "Y" : "N");
    echo.append(yes ? "Y" : "N");
    open_ = false;
    return Step::Answered;
  }
  if (byte == Cr) {
    open_ = false;
    return Step::Answered;
  }
  if (byte == Backspace || byte == Delete) {
    if (typed_.size > 0) {
      typed_.bytes[--typed_.size] = '\0';
      echo.append(Rubout);
    }
    return Step::Typing;
  }
  if (byte < ' ' || byte > '~' || typed_.size >= SecretText::Limit) return Step::Typing;
  typed_.bytes[typed_.size++] = static_cast<char>(byte);
  typed_.bytes[typed_.size] = '\0';
  echo.push_back(kind_ == LinkQuestion::Kind::Secret ? '*' : static_cast<char>(byte));
  return Step::Typing;
}

void ModemPrompt::Close() {
  open_ = false;
  typed_.Wipe();
}

}  // namespace kota::platform
