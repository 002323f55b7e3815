/*
 * Loads the page files, turns statements into terminal bytes and steps one caller through the
 * pages as a state machine. Pump runs statements into out_ while state_ is Running and out_ is
 * below SessionOutputChunk; a statement that needs an answer sets a waiting state. Process reads
 * in_ according to that state and sets Running again once it has the answer. Transfers and login
 * checks are left in child_ and check_ for the owner to take, and come back through ChildEnded and
 * LoginChecked. LoadPages must have filled the setup before Start, since a session keeps a pointer
 * into setup.pages.
 */
#include "tools/kota-host/Session.h"

#include <dirent.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "protocol/HostEncoder.h"
#include "protocol/PacketFields.h"
#include "tools/kota-host/Files.h"
#include "tools/kota-host/Users.h"
#include "ui/ListDialog.h"

namespace kota::host {

namespace {

constexpr std::string_view PageSuffix = ".page";
constexpr uint8_t Esc = 27, Lf = 10, Nul = 0;

int64_t Today() {
  return DayNumber(std::time(nullptr));
}

std::string Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

// Works in two passes: all files are parsed first, then the targets of gotos and bindings are
// looked up, because a page may name one that sorts after it. On an error the setup keeps the
// pages stored so far.
std::string LoadPages(const std::string& folder, HostSetup& setup) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return "cannot read the pages folder " + folder;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view file = entry->d_name;
    // The size test leaves out a file called just ".page", whose page name would be empty.
    if (file.size() > PageSuffix.size() && file.ends_with(PageSuffix))
      names.emplace_back(file.substr(0, file.size() - PageSuffix.size()));
  }
  closedir(dir);
  // readdir gives no particular order; sorting makes the same folder report the same first error
  // each time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name + std::string(PageSuffix);
    if (!ValidPageName(name)) return path + ": a page name has lower-case letters, digits and '-'";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return path + ": not a regular file";
    std::ifstream in(path, std::ios::binary);
    std::string text;
    // One byte more than the limit is read, so an overlong file reaches ParsePage with more than
    // PageFileLimit bytes and can be told from one that just fits.
    text.resize(PageFileLimit + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    Page page;
    page.name = name;
    PageError error;
    if (!ParsePage(text, page, error))
      return path + ":" + std::to_string(error.line) + ": " + error.message;
    setup.pages[name] = std::move(page);
  }
  if (!setup.pages.contains(setup.firstPage))
    return folder + ": there is no " + setup.firstPage + std::string(PageSuffix);
  for (const auto& [pageName, page] : setup.pages) {
    const std::string& name = pageName;  // a lambda cannot capture a structured binding
    auto check = [&](const std::string& target, int line) -> std::string {
      if (setup.pages.contains(target)) return {};
      return folder + "/" + name + std::string(PageSuffix) + ":" + std::to_string(line) +
             ": there is no page " + target;
    };
    for (const Statement& st : page.statements) {
      if (st.op != Op::Goto) continue;
      if (std::string e = check(st.name, st.line); !e.empty()) return e;
    }
    for (const auto& [key, binding] : page.bindings) {
      if (std::string e = check(binding.page, binding.line); !e.empty()) return e;
    }
  }
  return {};
}

// The numbers are indexed without a size check, so a statement must arrive with as many as its
// case reads. The function changes no session state; Execute does that after appending the bytes.
std::string StatementBytes(const Statement& st, const MarkupContext& context,
                           const std::vector<std::string>& files,
                           const std::array<int32_t, 20>& counters) {
  const std::vector<int>& n = st.numbers;
  std::string out, error;
  switch (st.op) {
    case Op::Cls:
      return Cls();
    case Op::Colour:
      return Color(n[0]);
    case Op::At:
      return Xy(n[0], n[1]);
    case Op::Text:
      ExpandMarkup(st.text, context, out, error);
      return out + "\r\n";
    case Op::Write:
      ExpandMarkup(st.text, context, out, error);
      return out;
    case Op::Ts:
      return Ts(st.text);
    case Op::Line:
    case Op::Box:
      return Line(n[0], n[1], n[2], n[3], n[4], st.op == Op::Box);
    case Op::Circle:
      return Circle(n[0], n[1], n[2], n[3]);
    case Op::Paint:
      return Paint(n[0], n[1], n[2], n[3]);
    case Op::Plot:
      return Plot(n[0], n[1], n[2]);
    case Op::Draw:
      return Draw(st.text);
    case Op::Play:
      return Play(st.text);
    case Op::Palette:
      return Palette(n[0], n[1], n[2]);
    case Op::Icon:
      return Icon(st.name, n[0], n[1], st.over ? IconCombines : IconReplaces, st.key, st.text2);
    case Op::Iconify:
      return Iconify();
    case Op::List:
      return NewListBox(n[0], n[1], st.text);
    case Op::Item:
      return AddListBox(st.text);
    case Op::Login:
      return std::string(1, static_cast<char>(LoginRequest));
    case Op::Ask:
      return YesNo(static_cast<char>(st.key), st.text);
    case Op::Choose:
      return SelectListBox();
    case Op::ChooseFile:
      out = NewListBox(static_cast<int>(FileListLimit), listflag::Quit, st.text);
      for (const std::string& f : files) out += AddListBox(f);
      // With no files the box is not activated, which matches Execute: it then stays Running
      // instead of waiting for a choice that could not come.
      return out + (files.empty() ? std::string() : SelectListBox());
    case Op::Stats:
      return Sysinfo(counters, st.text, st.text2);
    case Op::Download:
    case Op::ZmodemSend:
    case Op::ZmodemReceive:
    case Op::Goodbye:
    case Op::Goto:
      return {};
  }
  return {};
}

// A password longer than the array is cut to PasswordLimit bytes. It lies in a fixed array, not a
// string, so the destructor can wipe every byte of it.
LoginCheck::LoginCheck(std::string_view name, std::string_view pw)
    : user(name), passwordLength(std::min(pw.size(), password.size())) {
  std::copy_n(pw.begin(), passwordLength, password.begin());
}

LoginCheck::~LoginCheck() {
  // explicit_bzero is used because a plain memset just before the object dies may be dropped as a
  // dead store.
  explicit_bzero(password.data(), password.size());
}

Session::Session(const HostSetup& setup, FigureBook& figures, SessionLog log)
    : setup_(setup), figures_(figures), log_(std::move(log)) {}

Session::~Session() {
  if (download_ >= 0) close(download_);
}

void Session::Start(double now) {
  figures_.Add(FigureBook::Count::Call, Today());
  Show(setup_.firstPage);
  Pump(now);
}

// Points into setup_.pages without copying, so the map must not lose or replace pages while a
// session lives. An unknown name ends the call.
void Session::Show(const std::string& name) {
  const auto it = setup_.pages.find(name);
  if (it == setup_.pages.end()) {
    state_ = State::Ended;
    return;
  }
  page_ = &it->second;
  next_ = 0;
  state_ = State::Running;
  log_("page " + name);
}

void Session::Say(std::string_view text) {
  out_ += text;
  out_ += "\r\n";
}

void Session::Input(std::string_view data, double now) {
  // Bytes beyond SessionInputLimit are dropped, not queued: with 4000 held and 200 arriving, the
  // first 96 are kept. The inner min keeps the unsigned subtraction from wrapping.
  const size_t room = SessionInputLimit - std::min(SessionInputLimit, in_.size());
  in_.append(data.substr(0, room));
  Process(now);
  Pump(now);
}

void Session::Tick(double now) {
  if (state_ == State::WaitLogin && now - loginSince_ >= LoginReplySeconds) {
    log_("no login reply");
    context_.login = "No login came from your terminal: you are visiting as a guest.";
    context_.user = "guest";
    // A late or partial reply must not be taken as keys by the statements that follow.
    in_.clear();
    state_ = State::Running;
    Pump(now);
  }
  if (state_ == State::AfterChild && now - childEndedAt_ >= AfterTransferSeconds) {
    in_.clear();  // what the transfer left on the line is not a key
    state_ = State::Running;
    Pump(now);
  }
}

// The output limit is tested between steps, so one statement may take out_ past it. Calling this
// in a waiting state does nothing.
void Session::Pump(double now) {
  while (out_.size() < SessionOutputChunk) {
    if (state_ != State::Running) return;
    // An in-band file comes before the next statement, one block per turn, so its data is not
    // mixed with page output and a long file stops at the chunk limit like anything else.
    if (download_ >= 0) {
      ProduceDownload(now);
      continue;
    }
    if (page_ == nullptr || next_ >= page_->statements.size()) {
      // The state is set before Process, which chooses by state_ how to read in_. A key typed
      // ahead can thus open the next page at once, and the loop goes on with it; otherwise the
      // loop returns on its next turn.
      state_ = State::WaitKey;
      Process(now);
      continue;
    }
    // next_ moves on before Execute because a goto resets it to 0 through Show, and because
    // ChildEnded finds the transfer statement at next_ - 1. The reference stays valid after a
    // goto, as pages live in the setup.
    const Statement& st = page_->statements[next_++];
    const size_t before = out_.size();
    Execute(st, now);
    // Pages that only lead to one another would keep the host's one thread for ever.
    silentGotos_ = st.op == Op::Goto && out_.size() == before ? silentGotos_ + 1 : 0;
    if (silentGotos_ > SilentGotoLimit) {
      log_("the pages lead round in a circle without showing anything: hung up");
      state_ = State::Ended;
      return;
    }
    // The answer to a question just asked may already be in in_; without this call it would lie
    // there until more input came.
    Process(now);
  }
}

void Session::Execute(const Statement& st, double now) {
  std::vector<std::string> files;
  if (st.op == Op::ChooseFile) {
    files = ListFiles(setup_.filesDir);
    // The list is kept as it was shown, so the number chosen later refers to what the caller saw
    // even if the folder has changed since.
    offered_ = files;
  }
  const std::array<int32_t, 20> counters =
      st.op == Op::Stats ? figures_.Counters(Today()) : std::array<int32_t, 20>{};
  out_ += StatementBytes(st, context_, files, counters);
  switch (st.op) {
    case Op::Login:
      state_ = State::WaitLogin;
      loginSince_ = now;
      break;
    case Op::Ask:
      state_ = State::WaitAnswer;
      break;
    case Op::Choose:
      choosingFile_ = false;
      choiceDigits_.clear();
      state_ = State::WaitChoice;
      break;
    case Op::ChooseFile:
      choosingFile_ = true;
      choiceDigits_.clear();
      // Forgets an earlier choice, so that a download without a name cannot send the previous file
      // when this list is empty or left without choosing.
      context_.file.clear();
      if (files.empty()) {
        Say("There are no files to offer.");
      } else {
        state_ = State::WaitChoice;
      }
      break;
    case Op::Stats:
      state_ = State::WaitStats;
      break;
    case Op::Download:
      StartDownload(st.name.empty() ? context_.file : st.name);
      break;
    case Op::ZmodemSend: {
      const std::string name = st.name.empty() ? context_.file : st.name;
      long long size = 0;
      // Opened just to learn whether the file can be offered; the transfer program opens it again
      // by name in its work folder. The "--" keeps a name that starts with '-' from being read as
      // an option.
      const int fd = OpenFileIn(setup_.filesDir, name, size);
      if (fd < 0) {
        Say("That file is not here.");
        break;
      }
      close(fd);
      // The name was checked: a plain name in the files folder, which is the child's folder.
      child_ = ChildRequest{{setup_.sz, "--binary", "--quiet", "--", name}, setup_.filesDir, false};
      state_ = State::InChild;
      log_("zmodem send " + name);
      break;
    }
    case Op::ZmodemReceive:
      child_ = ChildRequest{
          {setup_.rz, "--binary", "--quiet", "--restricted", "--rename"}, setup_.uploadsDir, true};
      state_ = State::InChild;
      log_("zmodem receive");
      break;
    case Op::Goodbye:
      log_("goodbye");
      state_ = State::Ended;
      break;
    case Op::Goto:
      Show(st.name);
      break;
    default:
      break;
  }
}

// Only sends the header and sets download_; Pump then calls ProduceDownload until the file is
// through. An empty file or one above InbandFileLimit is turned down with the same words as a
// missing one.
void Session::StartDownload(const std::string& name) {
  long long size = 0;
  const int fd = name.empty() ? -1 : OpenFileIn(setup_.filesDir, name, size);
  if (fd < 0 || size <= 0 || size > InbandFileLimit) {
    if (fd >= 0) close(fd);
    Say(name.empty() ? "No file was chosen." : "That file is not here.");
    return;
  }
  download_ = fd;
  downloadLeft_ = size;
  out_ += Vhdr(static_cast<int32_t>(size), InbandBlockLength, name);
  log_("download " + name + " " + std::to_string(size));
}

void Session::ProduceDownload(double) {
  char block[InbandBlockLength];
  const auto want = static_cast<size_t>(std::min<long long>(InbandBlockLength, downloadLeft_));
  size_t got = 0;
  // read may return less than asked, so the loop fills the block until end of file or an error. A
  // file of 2500 bytes goes out as 1024, 1024 and 452, and the last block brings downloadLeft_ to
  // 0.
  while (got < want) {
    const ssize_t n = read(download_, block + got, want - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > 0) out_ += Vdata({block, got}, InbandBlockLength);
  downloadLeft_ -= static_cast<long long>(got);
  if (got < want || downloadLeft_ <= 0) {
    // A file that shrank under us ends early; the terminal keeps what came.
    close(download_);
    download_ = -1;
    figures_.Add(FigureBook::Count::Download, Today());
    log_(got < want ? "download cut short" : "download done");
  }
}

// Builds the tail that ChildEnded puts after "done" or "failed": two reasons A and B give "failed,
// A; B". A reason that would pass the limit is left out whole, not cut.
void Session::ExplainTransfer(std::string_view why) {
  if (transferWhy_.size() + why.size() > TransferWhyLimit) return;
  transferWhy_ += transferWhy_.empty() ? ", " : "; ";
  transferWhy_ += why;
}

std::optional<ChildRequest> Session::TakeChild() {
  std::optional<ChildRequest> c = std::move(child_);
  // Moving from an optional leaves it engaged, so without the reset the same transfer would be
  // handed out twice.
  child_.reset();
  return c;
}

void Session::ChildEnded(bool succeeded, double now) {
  if (state_ != State::InChild) return;
  log_(std::string("transfer ") + (succeeded ? "done" : "failed"));
  if (succeeded && page_ != nullptr && next_ > 0 &&
      page_->statements[next_ - 1].op == Op::ZmodemReceive)
    figures_.Add(FigureBook::Count::Upload, Today());
  if (succeeded && page_ != nullptr && next_ > 0 &&
      page_->statements[next_ - 1].op == Op::ZmodemSend)
    figures_.Add(FigureBook::Count::Download, Today());
  // The page goes on after the pause, where {reply} shows this text. The reasons are cleared so
  // they do not turn up in the next transfer's reply.
  context_.reply = (succeeded ? "done" : "failed") + transferWhy_;
  transferWhy_.clear();
  in_.clear();
  state_ = State::AfterChild;
  childEndedAt_ = now;
}

// The body is a name field of UserNameLimit bytes followed by the password, both padded with
// spaces. Only trailing spaces are taken off the password. The guest cases leave state_ alone for
// Process to set; a real login moves to WaitCheck.
void Session::FinishLogin(std::string_view body, bool checked) {
  const std::string user = Trim(body.substr(0, UserNameLimit));
  std::string password(body.size() > UserNameLimit ? body.substr(UserNameLimit) : "");
  while (!password.empty() && password.back() == ' ') password.pop_back();
  if (!checked) {
    context_.user = "guest";
    context_.login = "The login reply was garbled: you are visiting as a guest.";
    log_("login garbled");
  } else if (user.empty() && password.empty()) {
    context_.user = "guest";
    context_.login = "No login was given: you are visiting as a guest.";
    log_("login none");
  } else {
    check_.emplace(user, password);
    checkedUser_ = user;
    state_ = State::WaitCheck;
  }
  std::fill(password.begin(), password.end(), '\0');
}

std::optional<LoginCheck> Session::TakeLoginCheck() {
  std::optional<LoginCheck> c = std::move(check_);
  // LoginCheck declares a copy constructor and so has no move: the line above copies, and it is
  // this reset that destroys and wipes the session's own password.
  check_.reset();
  return c;
}

void Session::LoginChecked(bool accepted, double now) {
  // An answer counts only after the check was taken; while check_ is still held, nobody can have
  // checked it.
  if (state_ != State::WaitCheck || check_) return;
  if (accepted) {
    context_.user = checkedUser_;
    context_.login = "Your login was checked: welcome back, " + checkedUser_ + ".";
    log_("login " + checkedUser_ + " accepted");
  } else {
    context_.user = "guest";
    context_.login = "That login is not known here: you are visiting as a guest.";
    log_("login " + Printable(checkedUser_) + " refused");
  }
  state_ = State::Running;
  Pump(now);
}

// The reply is byte 203, the user number and password (15 bytes in all for a full directory
// entry, 2 for none) and a checksum; it comes in one piece, so a body whose checksum holds at
// the end of what has arrived is the whole reply.
bool Session::TakeLoginReply(double) {
  const size_t start = in_.find(static_cast<char>(LoginReplyStart));
  if (start == std::string::npos) {
    in_.clear();
    return false;
  }
  // Noise before the start byte is dropped, so index 0 is the start byte from here on.
  in_.erase(0, start);
  constexpr size_t Longest = 1 + UserNameLimit + PasswordLimit + 1;
  const size_t have = std::min(in_.size(), Longest);
  // Tries each length, summing the bytes between the start byte and the last. For 203, 65, 66,
  // 131: length 2 compares 0 with 65, length 3 compares 65 with 66, length 4 compares 131 with 131
  // and ends the input, so the body is "AB". Length 2 is the empty reply and is taken even if more
  // follows. At Longest the reply is taken regardless, and a wrong sum makes it garbled.
  for (size_t length = 2; length <= have; ++length) {
    unsigned sum = 0;
    for (size_t i = 1; i + 1 < length; ++i) sum += static_cast<uint8_t>(in_[i]);
    const bool holds = (sum & 0xFF) == static_cast<uint8_t>(in_[length - 1]);
    if ((holds && (length == in_.size() || length == 2)) || length == Longest) {
      answered_ = true;
      FinishLogin(std::string_view(in_).substr(1, length - 2), holds);
      // Overwritten before the erase because the password was in these bytes, and after
      // FinishLogin because the body is a view into them.
      std::fill(in_.begin(), in_.begin() + static_cast<long>(length), '\0');
      in_.erase(0, length);
      return true;
    }
  }
  return false;
}

void Session::TakeChoice(const std::string& reply) {
  context_.reply = reply;
  log_("chosen " + Printable(reply));
  if (!choosingFile_) return;
  context_.file.clear();
  int number = 0;
  // The reply is either digits alone or one other character, which gives -1. ChoiceDigitsLimit
  // keeps the number at 99999 or less, so it cannot overflow. The list counts from 1: "3" picks
  // offered_[2], while "0" or a number past the end leaves no file chosen.
  for (const char c : reply) number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : -1;
  if (number >= 1 && static_cast<size_t>(number) <= offered_.size())
    context_.file = offered_[static_cast<size_t>(number - 1)];
}

// Consumes input for one wait at most and returns once it is over, so the next statement runs
// before further bytes are read. In the states that take no input, bytes stay in in_ for later.
void Session::Process(double now) {
  while (!in_.empty()) {
    switch (state_) {
      case State::Running:
      case State::WaitCheck:
      case State::InChild:
      case State::AfterChild:
      case State::Ended:
        return;
      case State::WaitLogin:
        if (!TakeLoginReply(now)) return;
        // FinishLogin may have moved on to WaitCheck; setting Running regardless would let the
        // page continue before the login is decided.
        if (state_ == State::WaitLogin) state_ = State::Running;
        return;
      case State::WaitAnswer: {
        const char c = in_[0];
        in_.erase(0, 1);
        context_.reply = Printable(std::string(1, c));
        log_("answer " + context_.reply);
        answered_ = true;
        state_ = State::Running;
        return;
      }
      case State::WaitStats: {
        const size_t cr = in_.find('\r');
        // Everything up to the carriage return is thrown away; without one, all of it goes and the
        // wait continues.
        in_.erase(0, cr == std::string::npos ? in_.size() : cr + 1);
        if (cr == std::string::npos) return;
        log_("panel closed");
        answered_ = true;
        state_ = State::Running;
        return;
      }
      case State::WaitChoice: {
        const char c = in_[0];
        in_.erase(0, 1);
        // Digits are held until a carriage return, as "12" may arrive in pieces; digits past the
        // limit are ignored. Any other character counts at once, but only when no digits are
        // pending.
        if (c >= '0' && c <= '9') {
          if (choiceDigits_.size() < ChoiceDigitsLimit) choiceDigits_ += c;
          continue;
        }
        if (c == '\r' && !choiceDigits_.empty()) {
          TakeChoice(choiceDigits_);
        } else if (choiceDigits_.empty() && c != '\r' && c != Lf && c != Nul) {
          TakeChoice(std::string(1, c));  // a button's letter
        } else {
          continue;
        }
        choiceDigits_.clear();
        answered_ = true;
        state_ = State::Running;
        return;
      }
      case State::WaitKey: {
        const auto c = static_cast<uint8_t>(in_[0]);
        in_.erase(0, 1);
        // Cursor keys come as ESC [ and a letter; they choose nothing.
        if (escape_) {
          // Skips the two bytes after ESC whatever they are: for ESC [ A, '[' makes the count 1
          // and 'A' makes it 2. The count is a member because the sequence may be split between
          // two calls.
          if (++escapeBytes_ >= 2) escape_ = false;
          continue;
        }
        if (c == Esc) {
          escape_ = true;
          escapeBytes_ = 0;
          continue;
        }
        if (c == Lf || c == Nul || page_ == nullptr) continue;
        const int key = static_cast<uint8_t>(UpperCase(static_cast<char>(c)));
        auto it = page_->bindings.find(key);
        // A binding for the key itself goes before the AnyKey one; with neither, the key is
        // ignored and the wait goes on.
        if (it == page_->bindings.end()) it = page_->bindings.find(AnyKey);
        if (it == page_->bindings.end()) continue;
        in_.clear();  // keys typed ahead belong to the page they were typed on
        answered_ = true;
        Show(it->second.page);
        return;
      }
    }
  }
}

}  // namespace kota::host
