#include "platform/lines/Modem.h"

#include <algorithm>
#include <charconv>

#include "platform/base/Ascii.h"
#include "platform/base/Bus.h"
#include "platform/lines/PhoneBook.h"
#include "platform/lines/Roads.h"
#include "platform/lines/SshLink.h"

namespace kota::platform {

namespace {

constexpr uint8_t Cr = 13;
constexpr uint8_t Lf = 10;
constexpr uint8_t Backspace = 8;
constexpr uint8_t Delete = 127;
constexpr double GuardTimeUnit = 1.0 / 50.0;

// The S-registers as a modem leaves the factory (S0 to S12; the rest are 0).
constexpr std::array<uint8_t, 13> FactoryRegisters = {
    0, 0, Modem::DefaultEscape, 13, 10, 8, 2, 50, 2, 6, 14, 95, Modem::DefaultGuardTime};

constexpr std::string_view ResultText(ModemResult result) {
  switch (result) {
    case ModemResult::Ok:
      return "OK";
    case ModemResult::Connect:
      return "CONNECT";
    case ModemResult::NoCarrier:
      return "NO CARRIER";
    case ModemResult::Error:
      return "ERROR";
    case ModemResult::Busy:
      return "BUSY";
    case ModemResult::NoAnswer:
      return "NO ANSWER";
  }
  return "ERROR";
}

constexpr bool IsPrintable(char c) {
  return c >= ' ' && c <= '~';
}

// Optional decimal digits at text[at]; 0 when there are none. Values above 999 read as 999.
int Number(std::string_view text, size_t& at) {
  int value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = std::min(999, value * 10 + (text[at] - '0'));
    ++at;
  }
  return value;
}

}  // namespace

std::unique_ptr<Line> MakeModem(const Clock& clock, ModemOptions options) {
  const SshOptions ssh{options.knownHostsPath, options.sshKeyDirectory};
  HostDialer dialer = [ssh](const DialTarget& target, Bus* bus, double answerTimeoutSeconds) {
    return DialRoad(target, bus, answerTimeoutSeconds, ssh);
  };
  return std::make_unique<Modem>(clock, options, std::move(dialer));
}

Modem::Modem(const Clock& clock, ModemOptions options, HostDialer dialer)
    : clock_(clock), options_(options), dialer_(std::move(dialer)) {
  line_.reserve(CommandLineLimit);
  lastLine_.reserve(CommandLineLimit);
  Reset();
}

Modem::~Modem() {
  DropLink();
}

void Modem::Reset() {
  echo_ = true;
  quiet_ = false;
  verbose_ = true;
  registers_.fill(0);
  std::copy(FactoryRegisters.begin(), FactoryRegisters.end(), registers_.begin());
}

double Modem::Since(double then) const {
  return SecondsElapsed(then, clock_.NowQuiet());
}

uint32_t Modem::Rate() const {
  return static_cast<uint32_t>(std::max(1, uart::BitsPerSecond(divisor_)));
}

double Modem::GuardSeconds() const {
  return registers_[GuardTimeRegister] * GuardTimeUnit;
}

void Modem::Output(std::string_view text) {
  for (char c : text) {
    // A terminal that never reads loses the modem's chatter beyond the queue, as on a real one.
    if (!output_.Push(static_cast<uint8_t>(c))) break;
  }
  if (bus_ != nullptr) bus_->RaiseAttention();
}

void Modem::Report(ModemResult result) {
  if (quiet_) return;
  char text[32];
  size_t length = 0;
  auto put = [&](std::string_view part) {
    for (char c : part) text[length++] = c;
  };
  if (verbose_) {
    put("\r\n");
    put(ResultText(result));
    if (result == ModemResult::Connect) {
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, Rate()).ptr;
      put(" ");
      put(std::string_view(digits, static_cast<size_t>(end - digits)));
    }
    put("\r\n");
  } else {
    const auto end = std::to_chars(text, text + sizeof text, static_cast<int>(result)).ptr;
    length = static_cast<size_t>(end - text);
    put("\r");
  }
  Output({text, length});
}

void Modem::Note(std::string_view text) {
  if (quiet_ || !verbose_ || text.empty()) return;
  // A link's reason may hold a name the user typed: only printable characters reach the line.
  char line[NoteLimit];
  const size_t length = std::min(text.size(), NoteLimit);
  for (size_t i = 0; i < length; ++i) line[i] = IsPrintable(text[i]) ? text[i] : '?';
  Output("\r\n");
  Output({line, length});
  Output("\r\n");
}

void Modem::ReapFinishedLinks() {
  if (!retired_.empty()) std::erase_if(retired_, [](const auto& l) { return l->Finished(); });
}

void Modem::DropLink() {
  ReapFinishedLinks();
  if (link_ == nullptr) return;
  link_->HangUp();
  retired_.push_back(std::move(link_));
  ownWindow_ = ReceiveWindow{};
  escapeCount_ = 0;
}

void Modem::EnterCommandMode(std::optional<ModemResult> result) {
  prompt_.Close();
  DropLink();
  mode_ = Mode::Command;
  parse_ = Parse::Idle;
  if (result) Report(*result);
}

void Modem::GoOnline() {
  mode_ = Mode::Online;
  escapeCount_ = 0;
  lastSent_ = clock_.NowQuiet();
  // The connection's rate is the one it is made at; the UART set to another rate later does
  // not change the call.
  receivePace_.Start(Rate());
  sendPace_.Start(Rate());
  Report(ModemResult::Connect);
}

void Modem::EscapeToCommands() {
  escapeCount_ = 0;
  mode_ = Mode::OnlineCommand;
  parse_ = Parse::Idle;
  Report(ModemResult::Ok);
}

void Modem::Update() {
  switch (mode_) {
    case Mode::Command:
      ReapFinishedLinks();
      return;
    case Mode::Dialing: {
      // While the user answers, the call waits and no time-out runs.
      if (prompt_.Open()) return;
      const double elapsed = Since(dialTime_);
      const HostLink::State state =
          link_ != nullptr ? link_->CurrentState() : HostLink::State::UnknownHost;
      if (elapsed >= options_.resultDelaySeconds && TalkToUser()) return;
      if (state == HostLink::State::Connecting) {
        if (elapsed >= std::max(options_.answerTimeoutSeconds, options_.resultDelaySeconds)) {
          EnterCommandMode(ModemResult::NoAnswer);
        }
        return;
      }
      if (elapsed < options_.resultDelaySeconds) return;
      if (link_ == nullptr) {
        Note(DialProblemText(dialProblem_));
        EnterCommandMode(ModemResult::NoCarrier);
        return;
      }
      const std::string reason = link_->Reason();
      // A far end that went before the result, saying nothing, with a reason for it (a program
      // that ended at once) is a call that failed; one that sent something is shown it.
      const bool endedAtOnce =
          state == HostLink::State::Closed && !reason.empty() && link_->Readable() == 0;
      if (state == HostLink::State::Connected ||
          (state == HostLink::State::Closed && !endedAtOnce)) {
        // Whatever the host sent meanwhile was held back, and follows the CONNECT.
        GoOnline();
        return;
      }
      Note(reason);
      EnterCommandMode(state == HostLink::State::Refused    ? ModemResult::Busy
                       : state == HostLink::State::NoAnswer ? ModemResult::NoAnswer
                                                            : ModemResult::NoCarrier);
      return;
    }
    case Mode::Online:
      if (escapeCount_ == EscapeLength && Since(lastSent_) >= GuardSeconds()) {
        EscapeToCommands();
      } else if (link_->CurrentState() == HostLink::State::Closed &&
                 ownWindow_.at == ownWindow_.end && link_->Readable() == 0) {
        // The host has gone and everything it sent has been read.
        EnterCommandMode(ModemResult::NoCarrier);
      }
      return;
    case Mode::OnlineCommand:
      if (link_->CurrentState() == HostLink::State::Closed)
        EnterCommandMode(ModemResult::NoCarrier);
      return;
  }
}

bool Modem::ReceiveSlow(uint8_t& byte) {
  Update();
  if (output_.Pop(byte)) return true;
  if (mode_ != Mode::Online) return false;
  const size_t n = options_.lineSpeed ? ReadPaced() : link_->Read(cache_);
  if (n == 0) return false;
  ownWindow_.at = cache_.data();
  ownWindow_.end = cache_.data() + n;
  byte = *ownWindow_.at++;
  return true;
}

size_t Modem::ReadPaced() {
  // The line falls silent when it had room for a byte and none came; while the pace holds
  // the last bytes back it is still busy with them.
  if (link_->Readable() == 0) {
    if (receivePace_.Room(clock_.NowQuiet()) > 0) receivePace_.Rest();
    return 0;
  }
  const size_t room = receivePace_.Room(clock_.NowQuiet());
  const size_t n = link_->Read(std::span(cache_).first(std::min(room, cache_.size())));
  receivePace_.Carried(n);
  return n;
}

bool Modem::ReceivePending() {
  if (ownWindow_.at != ownWindow_.end) return true;
  Update();
  if (!output_.Empty()) return true;
  switch (mode_) {
    case Mode::Dialing:
      return true;  // the result is due; the UART has to keep looking
    case Mode::Online:
      return link_->Readable() > 0;
    default:
      return false;
  }
}

bool Modem::TransmitReady() {
  Update();
  if (mode_ != Mode::Online) return true;
  return link_->WriteRoom() > 0 && (!options_.lineSpeed || sendPace_.Room(clock_.NowQuiet()) > 0);
}

ModemLines Modem::Status() {
  Update();
  ModemLines lines;
  lines.dcd = mode_ == Mode::Online || mode_ == Mode::OnlineCommand;
  lines.cts = mode_ != Mode::Online || link_->WriteRoom() > 0;
  lines.dsr = true;
  return lines;
}

void Modem::SetModemControl(bool dtr, bool /*rts*/) {
  // The terminal dropping DTR hangs up, as a modem set to follow DTR does.
  if (dtr_ && !dtr && mode_ != Mode::Command) EnterCommandMode(ModemResult::NoCarrier);
  dtr_ = dtr;
}

void Modem::SetFormat(uint16_t divisor, uint8_t /*lineControl*/) {
  divisor_ = divisor;
}

void Modem::Transmit(uint8_t byte) {
  Update();
  switch (mode_) {
    case Mode::Online:
      TransmitOnline(byte);
      return;
    case Mode::Dialing:
      if (prompt_.Open()) return AnswerByte(byte);
      // A key pressed while dialling abandons the call. A line feed after the dial command's
      // CR is no key.
      if (byte == Lf) return;
      EnterCommandMode(ModemResult::NoCarrier);
      return;
    case Mode::Command:
    case Mode::OnlineCommand:
      CommandByte(byte);
      return;
  }
}

void Modem::TransmitOnline(uint8_t byte) {
  const double sinceLast = Since(lastSent_);
  const uint8_t escape = registers_[EscapeRegister];
  // +++ is an escape only with a guard time of silence before it and between its characters
  // (and after it, which Update waits for).
  if (escape <= 127 && byte == escape &&
      (escapeCount_ == 0 ? sinceLast >= GuardSeconds()
                         : escapeCount_ < EscapeLength && sinceLast < GuardSeconds())) {
    ++escapeCount_;
  } else {
    escapeCount_ = 0;
  }
  lastSent_ = clock_.NowQuiet();
  link_->Write({&byte, 1});
  sendPace_.Carried(1);
}

void Modem::CommandByte(uint8_t byte) {
  if (echo_) {
    const char c = static_cast<char>(byte);
    Output({&c, 1});
  }
  const char c = static_cast<char>(byte);
  switch (parse_) {
    case Parse::Idle:
      if (UpperCase(c) == 'A') parse_ = Parse::GotA;
      return;
    case Parse::GotA:
      if (UpperCase(c) == 'T') {
        parse_ = Parse::Line;
        line_.clear();
        lineTooLong_ = false;
      } else if (c == '/') {
        // A/ repeats the last command line at once.
        parse_ = Parse::Idle;
        line_ = lastLine_;
        Execute(line_);
      } else if (UpperCase(c) != 'A') {
        parse_ = Parse::Idle;
      }
      return;
    case Parse::Line:
      if (byte == Cr) {
        parse_ = Parse::Idle;
        if (lineTooLong_) {
          Report(ModemResult::Error);
        } else {
          lastLine_ = line_;
          Execute(line_);
        }
      } else if (byte == Backspace || byte == Delete) {
        if (!line_.empty()) line_.pop_back();
      } else if (byte == Lf) {
        // Line feeds mean nothing in a command line.
      } else if (line_.size() < CommandLineLimit) {
        line_.push_back(c);
      } else {
        lineTooLong_ = true;
      }
      return;
  }
}

void Modem::Execute(std::string_view line) {
  size_t at = 0;
  while (at < line.size()) {
    const char command = UpperCase(line[at++]);
    if (command == ' ') continue;
    switch (command) {
      case 'E':
      case 'Q':
      case 'V': {
        const int value = Number(line, at);
        if (value > 1) return Report(ModemResult::Error);
        (command == 'E' ? echo_ : command == 'Q' ? quiet_ : verbose_) = value == 1;
        break;
      }
      case 'Z':
        if (Number(line, at) > 1) return Report(ModemResult::Error);
        EnterCommandMode(std::nullopt);
        Reset();
        break;
      case 'H':
        if (Number(line, at) != 0) return Report(ModemResult::Error);
        EnterCommandMode(std::nullopt);
        break;
      case 'O':
        if (Number(line, at) != 0 || link_ == nullptr) return Report(ModemResult::Error);
        return GoOnline();
      case 'D':
        if (link_ != nullptr) return Report(ModemResult::Error);
        return Dial(line.substr(at));
      case 'M':  // speaker, volume and result sets: nothing to do on a line without sound
      case 'L':
      case 'X':
        if (Number(line, at) > 7) return Report(ModemResult::Error);
        break;
      case '&': {
        const char which = at < line.size() ? UpperCase(line[at++]) : '\0';
        const int value = Number(line, at);
        if (which == 'F' && value == 0) {
          Reset();
        } else if ((which == 'C' || which == 'D') && value <= 3) {
          // Carrier and DTR handling are fixed: DCD follows the carrier, DTR low hangs up.
        } else {
          return Report(ModemResult::Error);
        }
        break;
      }
      case 'S': {
        const int index = Number(line, at);
        if (index >= static_cast<int>(RegisterCount) || at >= line.size()) {
          return Report(ModemResult::Error);
        }
        if (line[at] == '=') {
          ++at;
          const int value = Number(line, at);
          if (value > 255) return Report(ModemResult::Error);
          registers_[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
        } else if (line[at] == '?') {
          ++at;
          if (!quiet_) {
            const uint8_t value = registers_[static_cast<size_t>(index)];
            const char digits[3] = {static_cast<char>('0' + value / 100),
                                    static_cast<char>('0' + value / 10 % 10),
                                    static_cast<char>('0' + value % 10)};
            if (verbose_) Output("\r\n");
            Output({digits, 3});
            Output(verbose_ ? "\r\n" : "\r");
          }
        } else {
          return Report(ModemResult::Error);
        }
        break;
      }
      default:
        return Report(ModemResult::Error);
    }
  }
  Report(ModemResult::Ok);
}

bool Modem::TalkToUser() {
  if (link_ == nullptr) return false;
  // The link's state was read before: a notice it gave before it failed is shown first.
  LinkQuestion question;
  std::string text;
  while (!prompt_.Open() && link_->TakeQuestion(question)) prompt_.Show(question, text);
  if (!text.empty()) Output(text);
  return prompt_.Open();
}

void Modem::AnswerByte(uint8_t byte) {
  std::string echo;
  const ModemPrompt::Step step = prompt_.Type(byte, echo);
  Output(echo);
  if (step == ModemPrompt::Step::Abandoned) return EnterCommandMode(ModemResult::NoCarrier);
  if (step != ModemPrompt::Step::Answered) return;
  link_->Answer(prompt_.Answer());
  prompt_.Close();
  // The call goes on from the answer: its result is due as soon as it comes, and the answer
  // timeout starts over.
  dialTime_ = clock_.NowQuiet() - options_.resultDelaySeconds;
}

void Modem::Dial(std::string_view dial) {
  DialTarget target;
  DialProblem problem = ParseDialString(dial, target);
  if (problem == DialProblem::PhoneNumber) {
    // A telephone number reaches the far end the phone book lists for it.
    if (const std::optional<std::string> entry =
            LookUpPhoneBook(options_.phoneBookPath, Dialled(dial))) {
      problem = ParseDestination(*entry, target);
      if (problem == DialProblem::PhoneNumber) problem = DialProblem::BadHost;
    }
  }
  ReapFinishedLinks();
  dialTime_ = clock_.NowQuiet();
  mode_ = Mode::Dialing;
  dialProblem_ = problem;
  // A dial string that names no far end fails like an unknown name: NO CARRIER, after the
  // delay, with the reason before it.
  if (problem == DialProblem::None) link_ = dialer_(target, bus_, options_.answerTimeoutSeconds);
}

}  // namespace kota::platform
