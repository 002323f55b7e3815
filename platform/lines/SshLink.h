#pragma once
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lines/HostLink.h"
#include "platform/lines/QueuedLink.h"

namespace kota::platform {

// The terminal type the session's pty is asked for (the HostColumns by HostRows screen); the
// name a host's terminfo knows, in its own lower case.
inline constexpr std::string_view SshTerminalType = "ansi";

// What an SSH call needs besides its target, from the machine set-up.
struct SshOptions {
  // The file of host keys the user has accepted; a call to a host whose key is not there asks,
  // and a key that differs from the one stored is refused. Empty: no file, so no call is made.
  std::string knownHostsPath;
  // Where the user's own keys are (id_ed25519, id_ecdsa, id_rsa); empty for ~/.ssh.
  std::string keyDirectory;
};

// A typed answer, kept in a fixed buffer that is wiped when it goes, so a password is never
// copied into memory that is freed unwiped.
struct SecretText {
  static constexpr size_t Limit = 255;
  SecretText() = default;
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { Wipe(); }
  void Assign(std::string_view text);
  void Wipe();
  std::string_view View() const { return {bytes.data(), size}; }
  const char* CString() const { return bytes.data(); }  // NUL-terminated
  std::array<char, Limit + 1> bytes{};
  size_t size = 0;
};

// A call over SSH (libssh): its thread connects, checks the host's key against the known hosts
// (asking the user about a key never seen), logs in with the user's agent and keys and then by
// keyboard-interactive or password typed by the user, opens a shell on an 80x25 pty, and moves
// bytes between the channel and two bounded queues as they are. Every step waits on the socket
// and on the link's wake-up, so a hang-up ends it at once. When the receive queue is full the
// thread stops reading, so the channel's window holds back the rest and nothing is lost.
class SshLink final : public QueuedLink {
 public:
  static constexpr size_t ChannelChunk = 32 * 1024;
  // Tries of a typed password or of a keyboard-interactive round before the call gives up.
  static constexpr int LoginTries = 3;

  SshLink(const DialTarget& target, Bus* bus, double answerTimeoutSeconds, SshOptions options);
  ~SshLink() override;  // hangs up and waits for the thread

  bool TakeQuestion(LinkQuestion& question) override;
  void Answer(std::string_view answer) override;

  // The thread's side of a call, in SshLink.cpp.
  class Call;

 private:
  friend class Call;
  void Run(const DialTarget& target, double answerTimeoutSeconds);
  // The thread posts a question and waits for its answer; false when the call was hung up.
  bool Ask(LinkQuestion::Kind kind, std::string text, SecretText& answer);
  void Tell(std::string text);

  SshOptions options_;
  // Questions and answers between the thread and the program.
  std::mutex talk_;
  std::deque<LinkQuestion> posted_;  // not taken yet, oldest first
  SecretText answer_;                // given, not taken by the thread yet
  bool answered_ = false;
};

}  // namespace kota::platform
