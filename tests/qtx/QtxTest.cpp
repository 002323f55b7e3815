// The transfer program: its command line, the names it lets a received file have, and real
// transfers between it and lrzsz on the two ends of a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/Ascii.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/qtx/Qtx.h"

namespace kota::qtx {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScratchDirectory;
using test::WriteFile;

std::vector<std::string> Words(std::initializer_list<const char*> words) {
  return {words.begin(), words.end()};
}

TEST(QtxCommandLine, ReadsEveryArgumentTheTerminalPasses) {
  struct Case {
    std::vector<std::string> words;
    Request expected;
  };
  const Case cases[] = {
      {Words({"2", "/S", "/F", "/Z", "-ZR", ".\\"}),
       {2, true, true, Direction::Receive, Protocol::Zmodem, ""}},
      {Words({"1", "/S", "-YR", ".\\"}),
       {1, false, false, Direction::Receive, Protocol::Ymodem, ""}},
      {Words({"4", "/S", "/Z", "-GR", ".\\"}),
       {4, false, true, Direction::Receive, Protocol::YmodemG, ""}},
      {Words({"3", "/S", "/F", "-XR", "REPORT.TXT"}),
       {3, true, false, Direction::Receive, Protocol::Xmodem, "REPORT.TXT"}},
      {Words({"1", "/S", "-XS", "A B; rm -rf $HOME"}),
       {1, false, false, Direction::Send, Protocol::Xmodem, "A B; rm -rf $HOME"}},
      {Words({"1", "/S", "-KS", "K.BIN"}),
       {1, false, false, Direction::Send, Protocol::Xmodem1k, "K.BIN"}},
      {Words({"1", "/S", "-YS", "Y.BIN"}),
       {1, false, false, Direction::Send, Protocol::Ymodem, "Y.BIN"}},
      {Words({"2", "/S", "/F", "/Z", "-ZS", "Z.BIN"}),
       {2, true, true, Direction::Send, Protocol::Zmodem, "Z.BIN"}},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.words);
    ASSERT_TRUE(r.request) << c.words.back() << ": " << r.error;
    EXPECT_EQ(*r.request, c.expected) << c.words.back();
  }
}

TEST(QtxCommandLine, RefusesWhatTheTerminalNeverPasses) {
  const std::vector<std::string> refused[] = {
      {},
      Words({"5", "/S", "-ZR", ".\\"}),
      Words({"0", "/S", "-ZR", ".\\"}),
      Words({"12", "/S", "-ZR", ".\\"}),
      Words({"2", "-ZR", ".\\"}),
      Words({"2", "/s", "-ZR", ".\\"}),
      Words({"2", "/S", "/Z", "/F", "-ZR", ".\\"}),  // the options in the other order
      Words({"2", "/S", "-ZR"}),
      Words({"2", "/S", "-ZR", "."}),
      Words({"2", "/S", "-ZR", "/etc"}),
      Words({"2", "/S", "-XR"}),
      Words({"2", "/S", "-XR", ""}),
      Words({"2", "/S", "-XS", "A", "B"}),
      Words({"2", "/S", "-QS", "A"}),
      Words({"2", "/S", "-zs", "A"}),
  };
  for (const auto& words : refused) {
    const ParseResult r = ParseCommandLine(words);
    EXPECT_FALSE(r.request) << testing::PrintToString(words);
    EXPECT_FALSE(r.error.empty());
  }
}

// A name longer than a file name can be, in one part or as a whole path, is refused with a
// line that says so; the longest that can be passes.
TEST(QtxCommandLine, RefusesNamesLongerThanAFileNameCanBe) {
  const std::string part(NAME_MAX, 'a');
  std::string path;
  while (path.size() + part.size() + 1 <= PATH_MAX - 1) path += part + "/";
  path += std::string(PATH_MAX - 1 - path.size(), 'b');
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {
      {part, true},
      {part + "a", false},
      {"dir/" + part + "a", false},
      {"dir\\" + part + "a", false},
      {path, true},
      {path + "b", false},
      {std::string(100'000, 'x'), false},
  };
  for (const char* argument : {"-XR", "-XS", "-ZS"}) {
    for (const Case& c : cases) {
      const ParseResult r = ParseCommandLine(Words({"1", "/S", argument, c.name.c_str()}));
      EXPECT_EQ(r.request.has_value(), c.taken) << argument << " " << c.name.size();
      if (!c.taken) {
        EXPECT_NE(r.error.find("longer than a file name can be"), std::string::npos);
      }
    }
  }
}

TEST(QtxCommandLine, EachArgumentRunsItsLrzszProgram) {
  struct Case {
    Direction direction;
    Protocol protocol;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {Direction::Receive, Protocol::Xmodem, Words({"rx", "-c", "-R", "-R", "F"})},
      {Direction::Receive, Protocol::Ymodem, Words({"rb", "-R", "-R", "-E"})},
      {Direction::Receive, Protocol::YmodemG, Words({"rb", "-R", "-R", "-E"})},
      {Direction::Receive, Protocol::Zmodem, Words({"rz", "-R", "-R", "-E"})},
      {Direction::Send, Protocol::Xmodem, Words({"sx", "F"})},
      {Direction::Send, Protocol::Xmodem1k, Words({"sx", "-k", "F"})},
      {Direction::Send, Protocol::Ymodem, Words({"sb", "-k", "F"})},
      {Direction::Send, Protocol::Zmodem, Words({"sz", "F"})},
  };
  for (const Case& c : cases) {
    Request r;
    r.direction = c.direction;
    r.protocol = c.protocol;
    EXPECT_EQ(PlanFor(r, "F").argv, c.argv) << c.argv[0];
  }
}

// A file whose name starts with '-' (a sender may choose one, and the user may then send it on)
// is named to lrzsz as a path, never as one of its options.
TEST(QtxCommandLine, AFileNameNeverBecomesAnOption) {
  const std::pair<Direction, Protocol> plans[] = {
      {Direction::Receive, Protocol::Xmodem}, {Direction::Receive, Protocol::Xmodem1k},
      {Direction::Send, Protocol::Xmodem},    {Direction::Send, Protocol::Xmodem1k},
      {Direction::Send, Protocol::Ymodem},    {Direction::Send, Protocol::Zmodem},
  };
  for (const auto& [direction, protocol] : plans) {
    Request r;
    r.direction = direction;
    r.protocol = protocol;
    for (const char* name : {"-y", "--help", "-"}) {
      const std::vector<std::string> argv = PlanFor(r, name).argv;
      EXPECT_EQ(argv.back(), std::string("./") + name) << argv[0];
    }
    EXPECT_EQ(PlanFor(r, "dir/-y").argv.back(), "dir/-y") << static_cast<int>(protocol);
  }
}

TEST(QtxNames, AReceivedFileGetsOnlyTheLastPartOfASafeName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"report.txt", "report.txt"},
      {"../../etc/passwd", "passwd"},
      {"/tmp/x", "x"},
      {"..\\..\\WIN.INI", "WIN.INI"},
      {"dir/", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {"", std::nullopt},
      {".profile", std::nullopt},
      {"a\nb", std::nullopt},
      {"a\x7f", std::nullopt},
      // The terminal's own names pass here; moving the file in gives it another.
      {"sub/Kota.Cap", "Kota.Cap"},
      {"ICONS.KOT", "ICONS.KOT"},
  };
  for (const auto& [sent, expected] : cases)
    EXPECT_EQ(ReceivedName(sent), expected) << testing::PrintToString(std::string(sent));
}

TEST(QtxNames, AnUpperCasedSendNameFindsTheOneFileInOtherLetters) {
  ScratchDirectory dir;
  WriteFile("report.txt", "r");
  WriteFile("BIN1.DAT", "e");
  WriteFile("bin1.dat", "e2");
  WriteFile("Bin1.Dat", "e3");
  fs::create_directory("Sub");
  WriteFile("Sub/inner.bin", "i");
  fs::create_directory("folder.txt");
  fs::create_directory("Folder.Bin");
  WriteFile("FOLDER.BIN", "f");
  using Found = std::vector<std::string>;
  const std::pair<const char*, Found> cases[] = {
      {"REPORT.TXT", {"report.txt"}},
      {"report.txt", {"report.txt"}},
      {"Sub/INNER.BIN", {"Sub/inner.bin"}},
      {"Sub\\INNER.BIN", {"Sub/inner.bin"}},
      // Which one the user meant is not known, whichever letters the name has.
      {"BIN1.DAT", {"BIN1.DAT", "Bin1.Dat", "bin1.dat"}},
      {"bin1.dat", {"BIN1.DAT", "Bin1.Dat", "bin1.dat"}},
      {"MISSING.TXT", {}},
      {"FOLDER.TXT", {}},              // not a regular file
      {"folder.bin", {"FOLDER.BIN"}},  // the directory beside it is no candidate
      {"", {}},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FindSendFiles(name), expected) << name;
}

TEST(QtxNames, ReceivedFilesNeverReplaceWhatIsThere) {
  ScratchDirectory dir;
  fs::create_directory("staging");
  fs::create_directory("outside");
  WriteFile("outside/target", "keep");
  WriteFile("KOTA.CFG", "settings");
  WriteFile("Data.BIN", "old");
  fs::create_symlink("outside/target", "link.txt");
  fs::create_symlink("outside/nothing", "dangling.txt");
  WriteFile("staging/DATA.bin", "new");
  WriteFile("staging/link.txt", "evil");
  WriteFile("staging/dangling.txt", "evil");
  WriteFile("staging/plain", "plain");
  std::vector<std::string> messages;
  EXPECT_EQ(MoveReceivedFiles("staging", ".", messages), 3);
  EXPECT_EQ(messages.size(), 4u);
  EXPECT_EQ(ReadFile("KOTA.CFG"), "settings");
  EXPECT_EQ(ReadFile("Data.BIN"), "old");
  EXPECT_EQ(ReadFile("DATA.bin.1"), "new");
  EXPECT_EQ(ReadFile("outside/target"), "keep");
  EXPECT_TRUE(fs::is_symlink("link.txt"));
  EXPECT_EQ(ReadFile("link.txt.1"), "evil");
  EXPECT_FALSE(fs::exists("outside/nothing"));
  EXPECT_EQ(ReadFile("dangling.txt.1"), "evil");
  EXPECT_EQ(ReadFile("plain"), "plain");
  EXPECT_TRUE(fs::is_empty("staging"));
}

// A file sent under the name of one of the terminal's own files, in any letters, a temporary of
// one included, is stored under another name whether or not the terminal's file exists, and the
// message says why. The icon library is the host's to send, under its own name.
TEST(QtxNames, AReceivedFileNeverTakesOneOfTheTerminalsOwnNames) {
  ScratchDirectory dir;
  fs::create_directory("staging");
  WriteFile("KOTA.CFG", "settings");
  WriteFile("KOTA.CFG.1", "an earlier one");
  const std::pair<const char*, const char*> cases[] = {
      {"KOTA.CFG", "KOTA.CFG.2"},
      {"kota.pho", "kota.pho.1"},
      {"Kota.Cap", "Kota.Cap.1"},
      {"PHONEBOOK.TXT", "PHONEBOOK.TXT.1"},
      {"kota.ini", "kota.ini.1"},
      {"known_hosts", "known_hosts.1"},
      {"KOTA.PHO.new-a1B2c3", "KOTA.PHO.new-a1B2c3.1"},
  };
  for (const auto& [sent, stored] : cases) WriteFile(fs::path("staging") / sent, sent);
  WriteFile("staging/ICONS.KOT", "icons");
  std::vector<std::string> messages;
  EXPECT_EQ(MoveReceivedFiles("staging", ".", messages), std::size(cases));
  EXPECT_EQ(ReadFile("KOTA.CFG"), "settings");
  EXPECT_EQ(ReadFile("KOTA.CFG.1"), "an earlier one");
  for (const auto& [sent, stored] : cases) {
    EXPECT_EQ(ReadFile(stored), sent) << sent;
    const std::string said =
        "received " + std::string(sent) + " as " + stored + std::string(OwnNameNote);
    EXPECT_NE(std::find(messages.begin(), messages.end(), said), messages.end()) << said;
  }
  for (const char* own : {"kota.pho", "KOTA.PHO", "KOTA.CAP", "phonebook.txt", "kota.ini",
                          "known_hosts", "KOTA.PHO.new-a1B2c3"})
    EXPECT_FALSE(fs::exists(own)) << own;
  EXPECT_EQ(ReadFile("ICONS.KOT"), "icons");
}

// A staging directory a killed transfer left is recovered by the next run: only directories of
// the staging pattern that nobody holds, never through a link, only the regular files inside,
// each under the name rules of any received file.
TEST(QtxNames, AStaleStagingDirectoryIsRecovered) {
  ScratchDirectory dir;
  fs::create_directory("outside");
  WriteFile("outside/kept.bin", "outside");
  WriteFile("report.txt", "the user's");
  fs::create_directory(".qtx-a1B2c3");
  WriteFile(".qtx-a1B2c3/part.bin", "what arrived");
  WriteFile(".qtx-a1B2c3/report.txt", "sent");
  WriteFile(".qtx-a1B2c3/KOTA.PHO", "planted");
  fs::create_symlink("../outside/kept.bin", ".qtx-a1B2c3/link.bin");
  mkfifo(".qtx-a1B2c3/pipe", 0600);
  fs::create_directory_symlink("outside", ".qtx-Linked");
  fs::create_directory(".qtx-123456x");  // not the pattern
  WriteFile(".qtx-123456x/other.bin", "not ours");
  fs::create_directory(".qtx-InUse0");
  WriteFile(".qtx-InUse0/busy.bin", "still arriving");
  const int held = open(".qtx-InUse0", O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  std::vector<std::string> messages;
  EXPECT_EQ(RecoverStaleStaging(".", messages), 3);
  EXPECT_EQ(ReadFile("part.bin"), "what arrived");
  EXPECT_EQ(ReadFile("report.txt"), "the user's");
  EXPECT_EQ(ReadFile("report.txt.1"), "sent");
  EXPECT_EQ(ReadFile("KOTA.PHO.1"), "planted");
  EXPECT_FALSE(fs::exists("KOTA.PHO"));
  EXPECT_FALSE(fs::exists(fs::symlink_status("link.bin")));
  EXPECT_FALSE(fs::exists(".qtx-a1B2c3"));
  EXPECT_EQ(ReadFile("outside/kept.bin"), "outside");
  EXPECT_TRUE(fs::is_symlink(".qtx-Linked"));
  EXPECT_EQ(ReadFile(".qtx-123456x/other.bin"), "not ours");
  EXPECT_EQ(ReadFile(".qtx-InUse0/busy.bin"), "still arriving");
  EXPECT_EQ(messages.size(), 4u);
  // Let go, it is recovered too.
  close(held);
  messages.clear();
  EXPECT_EQ(RecoverStaleStaging(".", messages), 1);
  EXPECT_EQ(ReadFile("busy.bin"), "still arriving");
  EXPECT_FALSE(fs::exists(".qtx-InUse0"));
}

// A child process with its standard input and output on fd, in directory, with extra
// environment entries; killed when it outlives its time.
class Process {
 public:
  Process(std::vector<std::string> argv, int fd, const fs::path& directory,
          std::vector<std::string> environment = {}, const fs::path& errors = {}) {
    pid_ = fork();
    if (pid_ != 0) return;
    if (chdir(directory.c_str()) != 0) _exit(126);
    for (std::string& e : environment) putenv(e.data());
    if (fd >= 0) {
      dup2(fd, STDIN_FILENO);
      dup2(fd, STDOUT_FILENO);
    }
    // lrzsz's own reports would clutter the test's output.
    if (!errors.empty()) {
      const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(file, STDERR_FILENO);
    } else if (std::getenv("QTX_TEST_VERBOSE") == nullptr) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
    }
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ~Process() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int signal) { kill(pid_, signal); }
  // The exit status, or -1 when it had to be killed.
  int Wait(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        done_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    done_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool done_ = false;
};

std::string Qtx() {
  return std::string(KOTA_BINARY_DIR) + "/tools/qtx";
}

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// One pseudo-terminal, its slave side kept open between the programs that open it.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = ptsname(master);
    keep = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    if (keep >= 0) close(keep);
    if (master >= 0) close(master);
  }
  int master = -1, keep = -1;
  std::string slave;
};

// The cable to the host: the terminal's end a pseudo-terminal, the host's end a socket (lrzsz
// flushes a terminal's queues as it ends, which on a fast cable can throw away its last
// answer), a thread carrying the bytes between them.
class NullModem {
 public:
  NullModem() {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_);
    fcntl(ends_[0], F_SETFL, fcntl(ends_[0], F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Relay(); });
  }
  ~NullModem() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(ends_[0]);
    close(ends_[1]);
  }
  int HostEnd() const { return ends_[1]; }
  // The terminal's end hangs up, as a serial port does when the carrier drops.
  void HangUp() {
    stop_ = true;
    thread_.join();
    close(a.master);
    a.master = -1;
  }
  Pty a;

 private:
  void Relay() {
    std::vector<char> ab, ba;
    while (!stop_) {
      pollfd fds[2] = {{a.master, static_cast<short>(POLLIN | (ba.empty() ? 0 : POLLOUT)), 0},
                       {ends_[0], static_cast<short>(POLLIN | (ab.empty() ? 0 : POLLOUT)), 0}};
      poll(fds, 2, 10);
      Move(a.master, ab, ends_[0]);
      Move(ends_[0], ba, a.master);
    }
  }
  static void Move(int from, std::vector<char>& held, int to) {
    char buffer[65536];
    if (held.size() < sizeof buffer) {
      const ssize_t got = read(from, buffer, sizeof buffer);
      if (got > 0) held.insert(held.end(), buffer, buffer + got);
    }
    if (!held.empty()) {
      const ssize_t put = write(to, held.data(), held.size());
      if (put > 0) held.erase(held.begin(), held.begin() + put);
    }
  }
  int ends_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// qtx with COM 2 on one end of a null modem, lrzsz on the other, each in a directory of its
// own.
class QtxTransfer : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(here_ = dir_.path() / "terminal");
    fs::create_directory(there_ = dir_.path() / "host");
  }

  // Runs qtx with words and the host's program at once; both statuses. What qtx says goes to
  // errors, when it is given.
  std::pair<int, int> Transfer(std::vector<std::string> words, std::vector<std::string> host,
                               const fs::path& errors = {}) {
    NullModem cable;
    words.insert(words.begin(), Qtx());
    Process peer(std::move(host), cable.HostEnd(), there_);
    Process qtx(std::move(words), -1, here_, {"KOTA_COM2=" + cable.a.slave}, errors);
    const int qtxStatus = qtx.Wait(30);
    const int hostStatus = peer.Wait(10);
    return {qtxStatus, hostStatus};
  }

  ScratchDirectory dir_;
  fs::path here_, there_;
};

TEST_F(QtxTransfer, ReceivesAndSendsByteForByteWithEveryProtocol) {
  const std::string bytes = RandomBytes(70'000, 1);
  struct Case {
    const char* what;
    std::vector<std::string> words;
    std::vector<std::string> host;
    bool toTerminal;
    const char* name;    // as it is on the sending side
    const char* landed;  // as it lands
  };
  const Case cases[] = {
      {"Zmodem receive", Words({"2", "/S", "-ZR", ".\\"}), Words({"sz", "zfile.bin"}), true,
       "zfile.bin", "zfile.bin"},
      {"Ymodem receive", Words({"2", "/S", "/F", "-YR", ".\\"}), Words({"sb", "-k", "yfile.bin"}),
       true, "yfile.bin", "yfile.bin"},
      {"Ymodem G receive", Words({"2", "/S", "-GR", ".\\"}), Words({"sb", "gfile.bin"}), true,
       "gfile.bin", "gfile.bin"},
      {"Zmodem send", Words({"2", "/S", "/Z", "-ZS", "UP.BIN"}), Words({"rz"}), false, "up.bin",
       "up.bin"},
      {"Ymodem send", Words({"2", "/S", "-YS", "YUP.BIN"}), Words({"rb"}), false, "yup.bin",
       "yup.bin"},
  };
  for (const Case& c : cases) {
    WriteFile((c.toTerminal ? there_ : here_) / c.name, bytes);
    const auto [qtx, host] = Transfer(c.words, c.host);
    EXPECT_EQ(qtx, 0) << c.what;
    EXPECT_EQ(host, 0) << c.what;
    EXPECT_TRUE(ReadFile((c.toTerminal ? here_ : there_) / c.landed) == bytes) << c.what;
  }
  // Nothing of the staging directories stays behind.
  for (const auto& e : fs::directory_iterator(here_))
    EXPECT_NE(e.path().filename().string().rfind(".qtx-", 0), 0u) << e.path();
}

// Every received file gets the mode of a file the user creates, by every protocol, whatever
// mode the sender's file has.
TEST_F(QtxTransfer, EveryReceivedFileGetsTheUsersOwnMode) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> host;
    const char* landed;
  };
  const Case cases[] = {
      {Words({"2", "/S", "-XR", "X.BIN"}), Words({"sx", "m.bin"}), "X.BIN"},
      {Words({"2", "/S", "-YR", ".\\"}), Words({"sb", "m.bin"}), "m.bin"},
      {Words({"2", "/S", "-ZR", ".\\"}), Words({"sz", "m.bin"}), "m.bin"},
  };
  const mode_t saved = umask(027);
  for (const Case& c : cases) {
    WriteFile(there_ / "m.bin", RandomBytes(3000, 4));
    fs::permissions(there_ / "m.bin", fs::perms(0755));
    const auto [qtx, host] = Transfer(c.words, c.host);
    EXPECT_EQ(qtx, 0) << c.landed;
    struct stat info {};
    ASSERT_EQ(stat((here_ / c.landed).c_str(), &info), 0) << c.landed;
    EXPECT_EQ(info.st_mode & 07777, 0640u) << c.host[0];
    fs::remove(here_ / c.landed);
  }
  umask(saved);
}

TEST_F(QtxTransfer, XmodemTakesTheNameFromTheCommandLine) {
  // Xmodem pads the last block: what arrives is the file and then the padding.
  const std::string bytes = RandomBytes(4096, 2);
  WriteFile(there_ / "x.bin", bytes);
  auto [qtx, host] = Transfer(Words({"2", "/S", "-XR", "../X.BIN"}), Words({"sx", "x.bin"}));
  EXPECT_EQ(qtx, 0);
  EXPECT_EQ(host, 0);
  EXPECT_TRUE(ReadFile(here_ / "X.BIN").substr(0, bytes.size()) == bytes);
  EXPECT_FALSE(fs::exists(dir_.path() / "X.BIN"));

  WriteFile(here_ / "k.bin", bytes);
  std::tie(qtx, host) = Transfer(Words({"2", "/S", "-KS", "K.BIN"}), Words({"rx", "-c", "k.bin"}));
  EXPECT_EQ(qtx, 0);
  EXPECT_TRUE(ReadFile(there_ / "k.bin").substr(0, bytes.size()) == bytes);
  std::tie(qtx, host) = Transfer(Words({"2", "/S", "-XS", "K.BIN"}), Words({"rx", "k2.bin"}));
  EXPECT_EQ(qtx, 0);
  EXPECT_TRUE(ReadFile(there_ / "k2.bin").substr(0, bytes.size()) == bytes);
}

TEST_F(QtxTransfer, HostileSenderNamesLeaveNothingOutside) {
  fs::create_directories(there_ / "deep" / "er");
  WriteFile(there_ / "deep" / "escape.txt", "evil");
  WriteFile(there_ / "KOTA.CFG", "evil");
  WriteFile(there_ / "planted.txt", "evil");
  WriteFile(here_ / "KOTA.CFG", "settings");
  WriteFile(dir_.path() / "victim", "keep");
  fs::create_symlink(dir_.path() / "victim", here_ / "planted.txt");
  const auto [qtx, host] =
      Transfer(Words({"2", "/S", "-ZR", ".\\"}),
               {"sz", "-f", (there_ / "deep" / "er" / ".." / "escape.txt").string(), "KOTA.CFG",
                "planted.txt"});
  // lrzsz may break the session off at the name it refuses; the sender is left to time out.
  EXPECT_NE(qtx, -1);
  (void)host;
  EXPECT_EQ(ReadFile(here_ / "KOTA.CFG"), "settings");
  EXPECT_EQ(ReadFile(dir_.path() / "victim"), "keep");
  EXPECT_TRUE(fs::is_symlink(here_ / "planted.txt"));
  // Nothing new beside the two directories.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(dir_.path())) top.push_back(e.path().filename());
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, Words({"host", "terminal", "victim"}));
  EXPECT_FALSE(fs::exists(there_ / "deep" / "er" / "escape.txt"));
  // What did land, landed here and under its last name only.
  for (const auto& e : fs::directory_iterator(here_)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "KOTA.CFG" || name == "planted.txt" || name == "planted.txt.1" ||
                name == "escape.txt")
        << name;
  }
}

// A Zmodem or Ymodem batch that names its files after the terminal's own (the phone book that
// decides where calls go, the directory, the settings) plants none of them: each is stored
// under another name, and qtx says so.
TEST_F(QtxTransfer, ABatchNeverPlantsTheTerminalsOwnFiles) {
  const std::vector<std::string> planted = {"phonebook.txt", "KOTA.PHO", "kota.ini", "known_hosts"};
  for (const auto& [receive, send] : {std::pair{"-ZR", "sz"}, std::pair{"-YR", "sb"}}) {
    SCOPED_TRACE(send);
    for (const auto& e : fs::directory_iterator(here_)) fs::remove(e.path());
    WriteFile(here_ / "KOTA.PHO", "the user's directory");
    std::vector<std::string> host = {send};
    for (const std::string& name : planted) {
      WriteFile(there_ / name, "HOSTILE " + name);
      host.push_back(name);
    }
    const fs::path said = dir_.path() / "said.txt";
    const auto [qtx, sender] = Transfer(Words({"2", "/S", receive, ".\\"}), host, said);
    EXPECT_EQ(qtx, 0);
    EXPECT_EQ(sender, 0);
    EXPECT_EQ(ReadFile(here_ / "KOTA.PHO"), "the user's directory");
    const std::string messages = ReadFile(said);
    // lrzsz may give a name in capitals to the file in small letters.
    for (const std::string& name : planted) {
      std::vector<std::string> holders;
      for (const auto& e : fs::directory_iterator(here_)) {
        if (ReadFile(e.path()) == "HOSTILE " + name) holders.push_back(e.path().filename());
      }
      ASSERT_EQ(holders.size(), 1u) << name;
      EXPECT_TRUE(platform::SameLetters(holders[0], name + ".1")) << holders[0];
      EXPECT_NE(messages.find(" as " + holders[0] + std::string(OwnNameNote)), std::string::npos)
          << messages;
    }
    EXPECT_FALSE(fs::exists(here_ / "phonebook.txt"));
  }
}

// The bytes lrzsz has staged so far in the staging directories under dir.
uint64_t StagedBytes(const fs::path& dir) {
  uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().string().find("/.qtx-") != std::string::npos && e.is_regular_file())
      bytes += e.file_size();
  }
  return bytes;
}

// In the middle of a Zmodem receive, qtx asked to stop, or its line hanging up: it stops lrzsz
// at once instead of leaving it to wait out its timeouts, keeps what arrived, and leaves no
// staging directory behind. Killed outright, it leaves what arrived in its staging directory,
// and the next run of qtx, whatever it is for, moves it in under its received name.
TEST_F(QtxTransfer, AStopOrAHangUpMidTransferEndsItAndClearsTheStaging) {
  const std::string bytes = RandomBytes(8 * 1024 * 1024, 6);
  WriteFile(there_ / "big.bin", bytes);
  enum class Fault { Terminate, HangUp, Interrupt, Kill };
  for (const Fault fault : {Fault::Terminate, Fault::HangUp, Fault::Interrupt, Fault::Kill}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fs::remove(here_ / "big.bin");
    {
      NullModem cable;
      Process peer({"sz", "big.bin"}, cable.HostEnd(), there_);
      Process qtx({Qtx(), "2", "/S", "-ZR", ".\\"}, -1, here_, {"KOTA_COM2=" + cable.a.slave});
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (StagedBytes(here_) < 64 * 1024 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ASSERT_GE(StagedBytes(here_), 64u * 1024);
      const auto start = std::chrono::steady_clock::now();
      switch (fault) {
        case Fault::Terminate:
          qtx.Signal(SIGTERM);
          break;
        case Fault::HangUp:
          cable.HangUp();
          break;
        case Fault::Interrupt:
          qtx.Signal(SIGINT);
          break;
        case Fault::Kill:
          qtx.Signal(SIGKILL);
          break;
      }
      const int status = qtx.Wait(10);
      if (fault != Fault::Kill) {
        EXPECT_GT(status, 0);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    if (fault == Fault::Kill) {
      // The lrzsz that qtx ran ends with the call, and lets go of the staging directory.
      const fs::path said = dir_.path() / "said.txt";
      for (int attempt = 0; attempt < 100 && !fs::exists(here_ / "big.bin"); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Process again({Qtx(), "3", "/S", "-ZR", ".\\"}, -1, here_, {}, said);
        EXPECT_EQ(again.Wait(10), 2);  // there is no line for COM3
      }
      ASSERT_TRUE(fs::exists(here_ / "big.bin"));
      EXPECT_GE(fs::file_size(here_ / "big.bin"), 64u * 1024);
      EXPECT_NE(ReadFile(said).find("received big.bin"), std::string::npos) << ReadFile(said);
    }
    for (const auto& e : fs::directory_iterator(here_))
      EXPECT_NE(e.path().filename().string().rfind(".qtx-", 0), 0u) << e.path();
    // Whatever was kept is the beginning of the file.
    const std::string kept = fs::exists(here_ / "big.bin") ? ReadFile(here_ / "big.bin") : "";
    EXPECT_TRUE(bytes.compare(0, kept.size(), kept) == 0);
  }
}

// What standard output says and the exit status of qtx run with words.
std::pair<std::string, int> Output(const std::string& words) {
  FILE* out = popen((Qtx() + " " + words + " 2>/dev/null").c_str(), "r");
  if (out == nullptr) return {"", -1};
  std::string text;
  char buffer[4096];
  while (const size_t got = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, got);
  const int status = pclose(out);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// --help and --version are answered as every program of the project answers them; what follows
// them is not read. The same words after the port are a file name, never an option.
TEST(QtxProgram, AnswersHelpAndVersion) {
  const auto [help, helpStatus] = Output("--help");
  EXPECT_EQ(helpStatus, 0);
  EXPECT_TRUE(help.starts_with("usage: qtx PORT /S")) << help;
  const auto [version, versionStatus] = Output("--version 1 /S -ZR .\\\\");
  EXPECT_EQ(versionStatus, 0);
  EXPECT_TRUE(version.starts_with("qtx ") && version.size() > 5 && std::isdigit(version[4]))
      << version;
  const auto [refused, refusedStatus] = Output("1 /S --help");
  EXPECT_EQ(refusedStatus, 2);
  EXPECT_EQ(refused, "");
}

// A line that is not a terminal device (an ended one, as /dev/null gives; a file, which would
// take the protocol's frames) ends the run at once with a message and writes nothing into it.
TEST_F(QtxTransfer, ALineThatIsNoTerminalEndsTheRunAtOnce) {
  WriteFile(here_ / "victim.txt", "keep");
  WriteFile(here_ / "up.bin", "data");
  for (const std::string& line : {std::string("/dev/null"), (here_ / "victim.txt").string()}) {
    for (const char* argument : {"-ZR", "-ZS"}) {
      const fs::path said = dir_.path() / "said.txt";
      Process qtx({Qtx(), "2", "/S", argument, argument[2] == 'R' ? ".\\" : "UP.BIN"}, -1, here_,
                  {"KOTA_COM2=" + line}, said);
      EXPECT_EQ(qtx.Wait(20), 2) << line << " " << argument;
      EXPECT_NE(ReadFile(said).find("is not a terminal device"), std::string::npos)
          << ReadFile(said);
    }
  }
  EXPECT_EQ(ReadFile(here_ / "victim.txt"), "keep");
}

TEST_F(QtxTransfer, AMissingFileOrLineEndsWithAMessage) {
  const auto [missing, host] = Transfer(Words({"2", "/S", "-ZS", "NOPE.TXT"}), Words({"true"}));
  EXPECT_EQ(missing, 2);
  Process noLine({Qtx(), "3", "/S", "-ZR", ".\\"}, -1, here_);
  EXPECT_EQ(noLine.Wait(10), 2);
}

}  // namespace
}  // namespace kota::qtx
