/*
 * Logs callers in over SSH on loopback, on a thread of its own that takes one call after another.
 * Start makes the key and the listening bind, then starts the thread; Serve waits for a connection
 * and gives its session to ServeCall, which answers the client's messages until a shell is
 * granted. The thread uses the bind and the object itself, so the destructor raises stop_ and
 * joins before it frees the bind.
 */
#include "tests/peer/LoginSshHost.h"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <poll.h>

#include <cstring>

#include "tests/peer/TelnetHost.h"

namespace kota::testpeer {

namespace {

// Also the longest an idle Serve takes to notice stop_, and so about what the destructor may wait.
constexpr int PollMilliseconds = 50;
constexpr int CallMessages = 64;  // a call that says more than this before its shell is dropped

}  // namespace

std::unique_ptr<LoginSshHost> LoginSshHost::Start(Method method, std::string& why) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    why = "libssh made no host key";
    return nullptr;
  }
  ssh_bind bind = ssh_bind_new();
  const uint16_t port = UnusedPort();
  const unsigned port32 = port;
  const int no = 0;
  // Keeps libssh from reading the machine's own server configuration, so only the options set here
  // count.
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDADDR, "127.0.0.1");
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_BINDPORT, &port32);
  ssh_bind_options_set(bind, SSH_BIND_OPTIONS_IMPORT_KEY, key);  // the bind owns the key now
  if (port == 0 || ssh_bind_listen(bind) != SSH_OK) {
    why = std::string("cannot listen: ") + ssh_get_error(bind);
    ssh_bind_free(bind);
    return nullptr;
  }
  std::unique_ptr<LoginSshHost> host(new LoginSshHost(method, bind, port));
  // The bind already listens, so a caller may dial as soon as Start returns: its connection queues
  // until Serve accepts it.
  host->thread_ = std::thread([h = host.get()] { h->Serve(); });
  return host;
}

LoginSshHost::~LoginSshHost() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  ssh_bind_free(static_cast<ssh_bind>(bind_));
}

void LoginSshHost::Serve() {
  ssh_bind bind = static_cast<ssh_bind>(bind_);
  while (!stop_.load()) {
    pollfd fd = {ssh_bind_get_fd(bind), POLLIN, 0};
    if (poll(&fd, 1, PollMilliseconds) <= 0) continue;
    ssh_session session = ssh_new();
    if (ssh_bind_accept(bind, session) == SSH_OK) ServeCall(session);
    ssh_disconnect(session);
    ssh_free(session);
  }
}

// Takes a void pointer because the header keeps libssh's types out. The session stays Serve's to
// free, so every return here may leave it as it is.
void LoginSshHost::ServeCall(void* opaque) {
  ssh_session session = static_cast<ssh_session>(opaque);
  if (ssh_handle_key_exchange(session) != SSH_OK) return;
  const int offered =
      method_ == Method::Password ? SSH_AUTH_METHOD_PASSWORD : SSH_AUTH_METHOD_INTERACTIVE;
  ssh_set_auth_methods(session, offered);
  bool in = false;
  ssh_channel channel = nullptr;
  bool shell = false;
  // Each message costs a turn, refused ones too. A password call can need four: the login, the
  // channel, the pty and the shell.
  for (int i = 0; i < CallMessages && !shell; ++i) {
    ssh_message message = ssh_message_get(session);
    if (message == nullptr) break;
    const int type = ssh_message_type(message);
    const int subtype = ssh_message_subtype(message);
    bool handled = false;
    if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_PASSWORD &&
        method_ == Method::Password) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
      const char* typed = ssh_message_auth_password(message);
#pragma GCC diagnostic pop
      in = typed != nullptr && std::strcmp(typed, Password) == 0;
      if (in) {
        ssh_message_auth_reply_success(message, 0);
        handled = true;
      } else {
        // handled stays false, so the default reply below refuses the login and the caller may try
        // again on the same session.
        refused_.fetch_add(1);
      }
    } else if (type == SSH_REQUEST_AUTH && subtype == SSH_AUTH_METHOD_INTERACTIVE &&
               method_ == Method::KeyboardInteractive) {
      // This login takes two messages: the first is answered with the prompt, the second brings
      // the answer. The zero in echo asks the client not to show what is typed.
      if (!ssh_message_auth_kbdint_is_response(message)) {
        const char* prompts[] = {"Code: "};
        char echo[] = {0};
        ssh_message_auth_interactive_request(message, "Door", "Type the code.", 1, prompts, echo);
        handled = true;
      } else {
        const char* answer = ssh_userauth_kbdint_getanswer(session, 0);
        in = ssh_userauth_kbdint_getnanswers(session) == 1 && answer != nullptr &&
             std::strcmp(answer, Code) == 0;
        if (in) {
          ssh_message_auth_reply_success(message, 0);
          handled = true;
        } else {
          refused_.fetch_add(1);
        }
      }
    } else if (in && type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION) {
      channel = ssh_message_channel_request_open_reply_accept(message);
      handled = channel != nullptr;
    } else if (in && channel != nullptr && type == SSH_REQUEST_CHANNEL &&
               (subtype == SSH_CHANNEL_REQUEST_PTY || subtype == SSH_CHANNEL_REQUEST_SHELL)) {
      // A pty is only acknowledged and the loop goes on; a shell ends it.
      ssh_message_channel_request_reply_success(message);
      shell = subtype == SSH_CHANNEL_REQUEST_SHELL;
      handled = true;
    }
    if (!handled) {
      // The refusal names the methods still open, so it must be told them before the default reply
      // goes out.
      if (type == SSH_REQUEST_AUTH) ssh_message_auth_set_methods(message, offered);
      ssh_message_reply_default(message);
    }
    ssh_message_free(message);
  }
  if (shell) {
    ssh_channel_write(channel, Welcome, static_cast<uint32_t>(std::strlen(Welcome)));
    ssh_channel_send_eof(channel);
    ssh_channel_close(channel);
  }
  // Freed while its session still exists; Serve frees that after the return.
  if (channel != nullptr) ssh_channel_free(channel);
}

}  // namespace kota::testpeer
