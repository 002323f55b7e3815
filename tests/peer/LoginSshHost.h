#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace kota::testpeer {

// An SSH host on loopback that logs its callers in by what they type, for the login roads that
// need a secret the test knows (no account's password is known to a test): a password, or a
// keyboard-interactive code. Built on libssh's server side, with a host key made for the run.
// After the login it opens the shell, sends Welcome and ends the session.
class LoginSshHost {
 public:
  enum class Method { Password, KeyboardInteractive };
  static constexpr const char* Password = "open sesame";
  static constexpr const char* Code = "4711";
  static constexpr const char* Welcome = "Welcome, caller.\r\n";

  // Nullptr with the reason in why when it cannot listen.
  static std::unique_ptr<LoginSshHost> Start(Method method, std::string& why);
  ~LoginSshHost();
  LoginSshHost(const LoginSshHost&) = delete;
  LoginSshHost& operator=(const LoginSshHost&) = delete;

  uint16_t Port() const { return port_; }
  std::string DialString() const { return "ssh://me@127.0.0.1:" + std::to_string(port_); }
  // Logins refused so far.
  int Refused() const { return refused_.load(); }

 private:
  LoginSshHost(Method method, void* bind, uint16_t port)
      : method_(method), bind_(bind), port_(port) {}
  void Serve();
  void ServeCall(void* session);

  Method method_;
  void* bind_;
  uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<int> refused_{0};
  std::thread thread_;
};

}  // namespace kota::testpeer
