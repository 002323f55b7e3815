#pragma once
// One caller's session: runs the pages statement by statement, waits for the terminal's replies
// and keys, and produces the bytes for the caller. Pure: no sockets, no clock of its own; the
// server feeds it the caller's data and the time, takes its output as room allows, starts the
// transfer programs it asks for and hangs up when it says so.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kota-host/Figures.h"
#include "tools/kota-host/Page.h"
#include "tools/kota-host/Users.h"

namespace kota::host {

inline constexpr int InbandBlockLength = 1024;  // even, so a block is whole on the line
inline constexpr double LoginReplySeconds = 5.0;
// After a transfer program ends, the host waits this long before its next screen: the caller's
// end of the transfer is still finishing, and it throws away what reaches it meanwhile.
inline constexpr double AfterTransferSeconds = 1.0;
inline constexpr size_t SessionOutputChunk = 16 * 1024;  // produced before the server sends
inline constexpr size_t SessionInputLimit = 4096;        // typed-ahead bytes kept
inline constexpr size_t ChoiceDigitsLimit = 5;
inline constexpr int SilentGotoLimit = 1000;
inline constexpr size_t TransferWhyLimit =
    200;  // what a reply may say of a transfer  // gotos in a row that show nothing: a circle

struct HostSetup {
  std::map<std::string, Page> pages;
  std::string firstPage = "welcome";
  std::string filesDir;
  std::string uploadsDir;
  std::string usersPath;
  std::string sz = "sz", rz = "rz";  // the transfer programs, found on PATH unless given
};

// Loads every NAME.page of folder. Empty on success, else what is wrong (file and line), also
// for a goto or binding that names a page that is not there.
std::string LoadPages(const std::string& folder, HostSetup& setup);

// A transfer program the session wants run with the connection as its standard input and
// output: fixed arguments, no shell.
struct ChildRequest {
  std::vector<std::string> argv;
  std::string workDir;
  bool upload = false;
};

// A login for the server to check against the users file: the hash is slow by design, so the
// session only asks and waits for the answer. The password is wiped when the check goes.
struct LoginCheck {
  std::string user;
  std::array<char, PasswordLimit> password{};
  size_t passwordLength = 0;

  LoginCheck() = default;
  LoginCheck(std::string_view user, std::string_view password);
  LoginCheck(const LoginCheck& other) = default;
  LoginCheck& operator=(const LoginCheck& other) = default;
  ~LoginCheck();
  std::string_view Password() const { return {password.data(), passwordLength}; }
};

// Where the session reports what happened in a call (never a password).
using SessionLog = std::function<void(const std::string&)>;

// The bytes a statement shows, the same in a call and in a compiled page. Statements that wait
// for the caller give the packet that asks; transfers give nothing.
std::string StatementBytes(const Statement& st, const MarkupContext& context,
                           const std::vector<std::string>& files,
                           const std::array<int32_t, 20>& counters);

class Session {
 public:
  Session(const HostSetup& setup, FigureBook& figures, SessionLog log);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The caller has connected at time now (seconds, any steady clock).
  void Start(double now);
  // Data from the caller (telnet already taken off).
  void Input(std::string_view data, double now);
  // Time passing: the login reply's time limit.
  void Tick(double now);
  // Runs on until the output holds SessionOutputChunk bytes or the session waits.
  void Pump(double now);

  std::string& Output() { return out_; }
  bool HangUpWanted() const { return state_ == State::Ended && out_.empty(); }
  bool Ended() const { return state_ == State::Ended; }
  // A transfer to start; the session waits in it until ChildEnded.
  std::optional<ChildRequest> TakeChild();
  bool InChild() const { return state_ == State::InChild; }
  void ChildEnded(bool succeeded, double now);
  // Why the transfer under way did not go as asked, for the page's {reply} once it ends
  // ("failed, " and the reasons): the terminal clears its screen after a transfer, so a line
  // of its own would not be seen.
  void ExplainTransfer(std::string_view why);
  // Whether Pump would produce more right now.
  bool Running() const { return state_ == State::Running; }
  const std::string& User() const { return context_.user; }
  // A login to check; the session waits until LoginChecked gives the answer.
  std::optional<LoginCheck> TakeLoginCheck();
  void LoginChecked(bool accepted, double now);
  // Whether the caller has answered the host at least once: the login reply, or a key or an
  // answer a page waited for. A caller that never has is given only a short time.
  bool Answered() const { return answered_; }

 private:
  enum class State : uint8_t {
    Running,
    WaitLogin,
    WaitCheck,
    WaitAnswer,
    WaitChoice,
    WaitStats,
    WaitKey,
    InChild,
    AfterChild,
    Ended,
  };

  void Show(const std::string& page);
  void Execute(const Statement& st, double now);
  void Process(double now);
  bool TakeLoginReply(double now);
  void FinishLogin(std::string_view body, bool checked);
  void TakeChoice(const std::string& reply);
  void StartDownload(const std::string& name);
  void ProduceDownload(double now);
  void Say(std::string_view text);

  const HostSetup& setup_;
  FigureBook& figures_;
  SessionLog log_;
  MarkupContext context_;
  State state_ = State::Running;
  const Page* page_ = nullptr;
  size_t next_ = 0;  // the next statement of page_
  std::string in_;
  std::string out_;
  std::string choiceDigits_;
  bool choosingFile_ = false;
  std::vector<std::string> offered_;  // the files of the last choose-file
  double loginSince_ = 0;
  double childEndedAt_ = 0;
  std::string transferWhy_;  // for the reply once the transfer is over
  bool escape_ = false;      // skipping an ESC [ sequence while waiting for a key
  int escapeBytes_ = 0;
  int silentGotos_ = 0;
  int download_ = -1;  // the file being sent in-band
  long long downloadLeft_ = 0;
  std::optional<ChildRequest> child_;
  std::optional<LoginCheck> check_;  // not yet taken by the server
  std::string checkedUser_;          // the name of the check under way
  bool answered_ = false;
};

}  // namespace kota::host
