/*
 * Runs a private sshd on loopback for a test. Start fills a scratch directory with keys, a session
 * script and a configuration, then Launch spawns the server and polls until its port listens. The
 * directory and the child's pid are the shared state: a pid_ above zero is a child that Stop still
 * has to end and reap. A new host key goes through Stop and Launch again, on the same port and
 * configuration.
 */
#include "tests/peer/SshDaemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/peer/TelnetHost.h"

extern char** environ;

namespace kota::testpeer {

namespace {

constexpr double StartSeconds = 10.0;
constexpr const char* Sshd = "/usr/sbin/sshd";
constexpr const char* PrivilegeSeparationDirectory = "/run/sshd";

// args is taken by value because argv points into its strings, which must stay alive and writable
// until the spawn returns. The result is -1 on failure.
pid_t Spawn(std::vector<std::string> args, const std::string& log) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool RunToEnd(std::vector<std::string> args, const std::string& log) {
  const pid_t pid = Spawn(std::move(args), log);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

bool MakeKey(const std::string& path, const std::string& log) {
  // ssh-keygen asks before it overwrites a key, and with /dev/null as its input nobody could
  // answer, so an old pair is removed first.
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".pub");
  return RunToEnd({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "kota-test", "-f", path},
                  log);
}

}  // namespace

std::unique_ptr<SshDaemon> SshDaemon::Start(std::string& why) {
  if (access(Sshd, X_OK) != 0) {
    why = "no sshd (scripts/install-deps installs openssh-server)";
    return nullptr;
  }
  // sshd run by root separates its privileges into this directory, which only its service
  // start makes; a test machine that never started the service has none.
  if (geteuid() == 0) mkdir(PrivilegeSeparationDirectory, 0755);
  char pattern[] = "/tmp/kota-sshd-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    why = "no scratch directory";
    return nullptr;
  }
  const std::string directory = pattern;
  const std::string log = directory + "/log";
  std::filesystem::create_directory(directory + "/caller");
  if (!MakeKey(directory + "/host_ed25519", log) ||
      !MakeKey(directory + "/caller/id_ed25519", log)) {
    why = "ssh-keygen could not make the keys (scripts/install-deps installs openssh-client)";
    std::filesystem::remove_all(directory);
    return nullptr;
  }
  std::filesystem::copy_file(directory + "/caller/id_ed25519.pub", directory + "/authorized_keys");
  const uint16_t port = UnusedPort();
  // From here the object owns the directory: when the launch fails, its destructor stops a child
  // still running and removes the files.
  std::unique_ptr<SshDaemon> daemon(new SshDaemon(directory, port));
  daemon->SetSession("stty raw -echo\nexec cat\n");
  // ForceCommand names the script by path, so what SetSession writes later runs without a restart.
  // The temporary stream closes at the end of the statement, before sshd reads the file.
  std::ofstream(directory + "/sshd_config")
      << "ListenAddress 127.0.0.1\n"
      << "Port " << port << "\n"
      << "HostKey " << directory << "/host_ed25519\n"
      << "PidFile none\n"
      << "AuthorizedKeysFile " << directory << "/authorized_keys\n"
      << "StrictModes no\n"
      << "UsePAM no\n"
      << "PermitRootLogin prohibit-password\n"
      << "PasswordAuthentication no\n"
      << "KbdInteractiveAuthentication no\n"
      << "ForceCommand /bin/sh " << directory << "/session\n"
      << "LogLevel ERROR\n";
  if (port == 0 || !daemon->Launch(why)) return nullptr;
  return daemon;
}

bool SshDaemon::Launch(std::string& why) {
  // sshd insists on being started by an absolute path. With -D it does not detach, so pid_ stays
  // the server's own; -e sends its messages to the log.
  pid_ = Spawn({Sshd, "-D", "-e", "-f", directory_ + "/sshd_config"}, directory_ + "/log");
  if (pid_ <= 0) {
    why = "sshd could not be started";
    return false;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(StartSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is reaped by now; clearing the pid keeps Stop from signalling a number the
      // system may have given away.
      pid_ = -1;
      std::ifstream in(directory_ + "/log");
      std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      why = "sshd exited at once: " + said;
      return false;
    }
    if (Listening(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  why = "sshd did not start listening in time";
  return false;
}

void SshDaemon::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

SshDaemon::~SshDaemon() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void SshDaemon::SetSession(const std::string& script) const {
  std::ofstream(directory_ + "/session") << script;
}

bool SshDaemon::ChangeHostKey(std::string& why) {
  // The old server must give up the port before Launch can bind it again, and the new one reads
  // the key as it starts.
  Stop();
  if (!MakeKey(directory_ + "/host_ed25519", directory_ + "/log")) {
    why = "ssh-keygen could not make a new host key";
    return false;
  }
  return Launch(why);
}

}  // namespace kota::testpeer
