#include "platform/lines/SshLink.h"

#include <libssh/libssh.h>
#include <poll.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/base/Ascii.h"
#include "platform/base/Bus.h"
#include "platform/lines/KnownHosts.h"
#include "platform/lines/LineFile.h"
#include "platform/lines/TcpLink.h"

namespace kota::platform {

namespace {

// A step of libssh that has to be called again waits this long at most for the socket before it
// is: long enough not to spin, short enough for what libssh waits on that poll cannot see.
constexpr int StepPollMilliseconds = 20;
// The thread never sleeps longer than this without looking at its flags again.
constexpr int SafetyPollMilliseconds = 250;
// A server's own text (a login prompt, its instruction) is shown this far at most.
constexpr size_t ServerTextLimit = 400;
// A keyboard-interactive login may take several rounds of questions; a host asking more than
// this is not let go on.
constexpr int KeyboardInteractiveRounds = 12;
// Room for the account's entry in the password database.
constexpr size_t PasswdBufferSize = 16 * 1024;

using SteadyClock = std::chrono::steady_clock;

// Only printable ASCII reaches the screen through the modem: a control byte in a server's text
// must not start a host command or a login request there. Line ends stay line ends.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text.substr(0, ServerTextLimit)) {
    if (c == '\n') {
      shown.push_back('\n');
    } else if (c == '\t') {
      shown.push_back(' ');
    } else if (c >= ' ' && c <= '~') {
      shown.push_back(c);
    } else if (c != '\r') {
      shown.push_back('?');
    }
  }
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  return shown;
}

// The name of the account the terminal runs as, or empty.
std::string LoginName() {
  passwd entry{};
  passwd* found = nullptr;
  std::string buffer(PasswdBufferSize, '\0');
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_name == nullptr) {
    return {};
  }
  return found->pw_name;
}

// The host as known_hosts and the messages name it: host, or [host]:port off the usual port.
std::string HostName(const DialTarget& target) {
  if (target.port == SshPort) return target.host;
  return "[" + target.host + "]:" + std::to_string(target.port);
}

// "SHA256:..." for a key, or empty.
std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  if (text == nullptr) return {};
  std::string fingerprint(text);
  ssh_string_free_char(text);
  return fingerprint;
}

struct KeyHolder {
  ssh_key key = nullptr;
  ~KeyHolder() { ssh_key_free(key); }
};

struct EntryHolder {
  ssh_knownhosts_entry* entry = nullptr;
  ~EntryHolder() { ssh_knownhosts_entry_free(entry); }
};

// The fingerprint of the first key the known_hosts file at path holds for host.
std::string StoredFingerprint(const std::string& path, const std::string& host) {
  const std::optional<std::string> text = ReadLineFile(path, KnownHostsReadLimit);
  std::string_view rest = text ? std::string_view(*text) : std::string_view{};
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    EntryHolder entry;
    if (ssh_known_hosts_parse_line(host.c_str(), line.c_str(), &entry.entry) == SSH_OK &&
        entry.entry != nullptr && entry.entry->publickey != nullptr) {
      return Fingerprint(entry.entry->publickey);
    }
  }
  return "(unreadable)";
}

}  // namespace

void SecretText::Assign(std::string_view text) {
  Wipe();
  size = std::min(text.size(), Limit);
  std::memcpy(bytes.data(), text.data(), size);
  bytes[size] = '\0';
}

void SecretText::Wipe() {
  explicit_bzero(bytes.data(), bytes.size());
  size = 0;
}

// One call on the link's thread: the session, its channel, and the steps from the socket to the
// shell and the bytes after it.
class SshLink::Call {
 public:
  Call(SshLink& link, const DialTarget& target, double answerTimeoutSeconds)
      : link_(link),
        target_(target),
        patience_(std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(answerTimeoutSeconds))),
        deadline_(SteadyClock::now() + patience_) {
    user_ = target.user.empty() ? LoginName() : target.user;
  }
  ~Call() {
    if (channel_ != nullptr) ssh_channel_free(channel_);
    if (session_ != nullptr) {
      ssh_disconnect(session_);
      ssh_free(session_);
    }
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // From the dial to an open shell; the state a failed call ends in otherwise.
  std::optional<State> Open(double answerTimeoutSeconds);
  // Moves bytes until the session ends or the call is hung up.
  void Serve();

 private:
  bool Stopped() const { return link_.Stopped(); }
  // Calls step until it no longer answers again, waiting on the socket between the calls. The
  // last answer, or again when the call was hung up or the time ran out.
  template <typename Step>
  int Await(int again, Step step, bool timed = true);
  void Wait(short events, int milliseconds);
  // Asks the user; the time they take does not count against the answer timeout.
  bool Ask(LinkQuestion::Kind kind, std::string text, SecretText& answer) {
    const bool answered = link_.Ask(kind, std::move(text), answer);
    deadline_ = SteadyClock::now() + patience_;
    return answered;
  }
  bool CheckHostKey();
  bool LogIn();
  bool KeyboardInteractive();
  bool Password();
  bool OpenShell();

  SshLink& link_;
  DialTarget target_;
  SteadyClock::duration patience_;
  SteadyClock::time_point deadline_;
  std::string user_;
  ssh_session session_ = nullptr;
  ssh_channel channel_ = nullptr;
};

template <typename Step>
int SshLink::Call::Await(int again, Step step, bool timed) {
  for (;;) {
    const int result = step();
    if (result != again) return result;
    if (Stopped() || (timed && SteadyClock::now() >= deadline_)) return again;
    Wait(POLLIN, StepPollMilliseconds);
  }
}

void SshLink::Call::Wait(short events, int milliseconds) {
  const int fd = session_ != nullptr ? ssh_get_fd(session_) : -1;
  if (session_ != nullptr && (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) {
    events |= POLLOUT;
  }
  pollfd fds[2] = {{events != 0 ? fd : -1, events, 0}, {link_.wakeup_.Fd(), POLLIN, 0}};
  poll(fds, 2, milliseconds);
  if (fds[1].revents != 0) link_.wakeup_.Drain();
}

std::optional<HostLink::State> SshLink::Call::Open(double answerTimeoutSeconds) {
  if (link_.options_.knownHostsPath.empty()) {
    link_.Tell("No file of known host keys is set up, so no SSH host can be checked.");
    return State::Rejected;
  }
  State failure = State::Unreachable;
  const int fd = ConnectSocket(target_, answerTimeoutSeconds, link_.stop_, link_.wakeup_, failure);
  if (fd < 0) return failure;

  session_ = ssh_new();
  if (session_ == nullptr) {
    close(fd);
    return State::Unreachable;
  }
  const int port = target_.port;
  const int no = 0;
  // The session owns the socket from here on, and closes it when it is freed.
  ssh_options_set(session_, SSH_OPTIONS_FD, &fd);
  ssh_options_set(session_, SSH_OPTIONS_HOST, target_.host.c_str());
  ssh_options_set(session_, SSH_OPTIONS_PORT, &port);
  // The user's ssh configuration is for ssh: the terminal's host keys and login are its own.
  ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, link_.options_.knownHostsPath.c_str());
  if (!user_.empty()) ssh_options_set(session_, SSH_OPTIONS_USER, user_.c_str());
  if (!link_.options_.keyDirectory.empty()) {
    ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, link_.options_.keyDirectory.c_str());
  }
  ssh_set_blocking(session_, 0);

  if (Await(SSH_AGAIN, [&] { return ssh_connect(session_); }) != SSH_OK) {
    if (Stopped()) return State::Unreachable;
    if (SteadyClock::now() >= deadline_) return State::NoAnswer;
    link_.Tell("The SSH host did not complete the handshake: " +
               Printable(ssh_get_error(session_)));
    return State::Rejected;
  }
  if (!CheckHostKey() || !LogIn() || !OpenShell()) return State::Rejected;
  return std::nullopt;
}

bool SshLink::Call::CheckHostKey() {
  KeyHolder key;
  if (ssh_get_server_publickey(session_, &key.key) != SSH_OK) return false;
  const std::string fingerprint = Fingerprint(key.key);
  const std::string type = ssh_key_type_to_char(ssh_key_type(key.key));
  const std::string host = HostName(target_);
  const std::string& file = link_.options_.knownHostsPath;

  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
      return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
      const std::string stored = StoredFingerprint(file, host);
      link_.Tell("REFUSED: the host key of " + host + " has changed.\n" + "Stored:  " + stored +
                 "\n" + "Offered: " + type + " " + fingerprint + "\n" +
                 "If the host's key was changed on purpose, delete its line from " + file +
                 " and call again.");
      return false;
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND: {
      SecretText answer;
      if (!Ask(LinkQuestion::Kind::YesNo,
               "The host key of " + host + " is not known yet.\n" + type + " " + fingerprint +
                   "\n" + "Trust this key and go on (Y/N)? ",
               answer) ||
          answer.View() != "Y") {
        return false;
      }
      char* line = nullptr;
      if (ssh_session_export_known_hosts_entry(session_, &line) != SSH_OK || line == nullptr ||
          !AddKnownHost(file, line)) {
        link_.Tell("The key could not be stored in " + file +
                   "; it is trusted for this call only.");
      }
      ssh_string_free_char(line);
      return true;
    }
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  link_.Tell("The known host keys in " + file + " could not be read.");
  return false;
}

bool SshLink::Call::LogIn() {
  int result = Await(SSH_AUTH_AGAIN, [&] { return ssh_userauth_none(session_, nullptr); });
  if (result == SSH_AUTH_SUCCESS) return true;
  if (result == SSH_AUTH_ERROR || result == SSH_AUTH_AGAIN) return false;
  int methods = ssh_userauth_list(session_, nullptr);
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) != 0) {
    // The agent's keys, then the key files, without a passphrase asked for.
    result = Await(SSH_AUTH_AGAIN,
                   [&] { return ssh_userauth_publickey_auto(session_, nullptr, nullptr); });
    if (result == SSH_AUTH_SUCCESS) return true;
    if (result == SSH_AUTH_ERROR || Stopped()) return false;
    methods = ssh_userauth_list(session_, nullptr);
  }
  if ((methods & SSH_AUTH_METHOD_INTERACTIVE) != 0 && KeyboardInteractive()) return true;
  if (Stopped()) return false;
  if ((methods & SSH_AUTH_METHOD_PASSWORD) != 0 && Password()) return true;
  if (!Stopped()) link_.Tell("The host did not accept the login of " + Printable(user_) + ".");
  return false;
}

bool SshLink::Call::KeyboardInteractive() {
  int refused = 0;
  for (int round = 0; round < KeyboardInteractiveRounds; ++round) {
    const int result = Await(
        SSH_AUTH_AGAIN, [&] { return ssh_userauth_kbdint(session_, nullptr, nullptr); }, false);
    if (result == SSH_AUTH_SUCCESS) return true;
    // A refused answer starts the exchange over, a few times.
    if (result == SSH_AUTH_DENIED && ++refused < LoginTries && !Stopped()) {
      link_.Tell("Not accepted.");
      continue;
    }
    if (result != SSH_AUTH_INFO) return false;
    std::string lead = Printable(ssh_userauth_kbdint_getname(session_));
    const std::string instruction = Printable(ssh_userauth_kbdint_getinstruction(session_));
    if (!instruction.empty()) lead += (lead.empty() ? "" : "\n") + instruction;
    const int prompts = ssh_userauth_kbdint_getnprompts(session_);
    for (int i = 0; i < prompts; ++i) {
      char echo = 0;
      const char* prompt = ssh_userauth_kbdint_getprompt(session_, static_cast<unsigned>(i), &echo);
      std::string text = lead.empty() ? "" : lead + "\n";
      lead.clear();
      text += Printable(prompt != nullptr ? prompt : "");
      SecretText answer;
      if (!Ask(echo != 0 ? LinkQuestion::Kind::Text : LinkQuestion::Kind::Secret, std::move(text),
               answer)) {
        return false;
      }
      if (ssh_userauth_kbdint_setanswer(session_, static_cast<unsigned>(i), answer.CString()) < 0) {
        return false;
      }
    }
    if (prompts == 0 && !lead.empty()) link_.Tell(std::move(lead));
  }
  return false;
}

bool SshLink::Call::Password() {
  for (int attempt = 0; attempt < LoginTries; ++attempt) {
    SecretText password;
    if (!Ask(LinkQuestion::Kind::Secret,
             "Password for " + Printable(user_) + "@" + target_.host + ": ", password)) {
      return false;
    }
    const int result = Await(
        SSH_AUTH_AGAIN,
        [&] { return ssh_userauth_password(session_, nullptr, password.CString()); }, false);
    if (result == SSH_AUTH_SUCCESS) return true;
    if (result != SSH_AUTH_DENIED && result != SSH_AUTH_PARTIAL) return false;
    link_.Tell("Not accepted.");
  }
  return false;
}

bool SshLink::Call::OpenShell() {
  channel_ = ssh_channel_new(session_);
  if (channel_ == nullptr) return false;
  if (Await(SSH_AGAIN, [&] { return ssh_channel_open_session(channel_); }) != SSH_OK) {
    link_.Tell("The host opened no session.");
    return false;
  }
  const std::string terminal(SshTerminalType);
  if (Await(SSH_AGAIN,
            [&] {
              return ssh_channel_request_pty_size(channel_, terminal.c_str(), HostColumns,
                                                  HostRows);
            }) != SSH_OK ||
      Await(SSH_AGAIN, [&] { return ssh_channel_request_shell(channel_); }) != SSH_OK) {
    link_.Tell("The host gave no shell.");
    return false;
  }
  return true;
}

void SshLink::Call::Serve() {
  ByteQueue& received = link_.received_;
  ByteQueue& toSend = link_.toSend_;
  bool hostGone = false;
  while (!Stopped() && !hostGone) {
    bool progress = false;

    // The channel -> the receive queue, the shell's errors among its output as a pty mixes them.
    bool delivered = false;
    for (const int stream : {0, 1}) {
      const std::span<uint8_t> room = received.WriteSpan();
      if (room.empty()) break;
      const int n = ssh_channel_read_nonblocking(
          channel_, room.data(), static_cast<uint32_t>(std::min(room.size(), ChannelChunk)),
          stream);
      if (n > 0) {
        received.Commit(static_cast<size_t>(n));
        delivered = progress = true;
      } else if (n == SSH_ERROR) {
        hostGone = true;
      }
    }
    if (delivered) link_.Announce();
    if (ssh_channel_is_eof(channel_) && ssh_channel_poll(channel_, 0) <= 0 &&
        ssh_channel_poll(channel_, 1) <= 0) {
      hostGone = true;
    }
    if (ssh_channel_is_closed(channel_)) hostGone = true;

    // The send queue -> the channel, no more than its window takes.
    if (!toSend.Empty()) {
      const std::span<const uint8_t> bytes = toSend.ReadSpan();
      const uint32_t window = ssh_channel_window_size(channel_);
      if (window > 0) {
        const int n = ssh_channel_write(
            channel_, bytes.data(), static_cast<uint32_t>(std::min<size_t>(bytes.size(), window)));
        if (n > 0) {
          toSend.Consume(static_cast<size_t>(n));
          progress = true;
        } else if (n == SSH_ERROR) {
          hostGone = true;
        }
      }
    }
    if (progress || hostGone) continue;

    // Nothing moved: sleep on the socket, unless libssh holds bytes it has read from it already.
    const bool blockedOnRoom = received.Room() < RoomToResume;
    if (!blockedOnRoom &&
        (ssh_channel_poll(channel_, 0) > 0 || ssh_channel_poll(channel_, 1) > 0)) {
      continue;
    }
    short events = blockedOnRoom ? 0 : POLLIN;
    if ((ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0) events |= POLLOUT;
    link_.Sleep(ssh_get_fd(session_), events, blockedOnRoom);
  }
}

SshLink::SshLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds,
                 SshOptions options)
    : QueuedLink(bus), options_(std::move(options)) {
  Start([this, target, answerTimeoutSeconds] { Run(target, answerTimeoutSeconds); });
}

SshLink::~SshLink() {
  Join();
}

bool SshLink::TakeQuestion(LinkQuestion& question) {
  const std::lock_guard lock(talk_);
  if (posted_.empty()) return false;
  question = std::move(posted_.front());
  posted_.pop_front();
  return true;
}

void SshLink::Answer(std::string_view answer) {
  {
    const std::lock_guard lock(talk_);
    answer_.Assign(answer);
    answered_ = true;
  }
  wakeup_.Signal();
}

void SshLink::Tell(std::string text) {
  {
    const std::lock_guard lock(talk_);
    posted_.push_back(LinkQuestion{LinkQuestion::Kind::Notice, std::move(text)});
  }
  Announce();
}

bool SshLink::Ask(LinkQuestion::Kind kind, std::string text, SecretText& answer) {
  {
    const std::lock_guard lock(talk_);
    answered_ = false;
    answer_.Wipe();
    posted_.push_back(LinkQuestion{kind, std::move(text)});
  }
  Announce();
  while (!Stopped()) {
    {
      const std::lock_guard lock(talk_);
      if (answered_) {
        answer.Assign(answer_.View());
        answer_.Wipe();
        answered_ = false;
        return true;
      }
    }
    pollfd fds[1] = {{wakeup_.Fd(), POLLIN, 0}};
    if (poll(fds, 1, SafetyPollMilliseconds) > 0) wakeup_.Drain();
  }
  return false;
}

void SshLink::Run(const DialTarget& target, double answerTimeoutSeconds) {
  {
    Call call(*this, target, answerTimeoutSeconds);
    if (const std::optional<State> failure = call.Open(answerTimeoutSeconds)) {
      SetState(*failure);
    } else {
      SetState(State::Connected);
      Announce();
      call.Serve();
      SetState(State::Closed);
    }
  }
  Finish();
}

}  // namespace kota::platform
