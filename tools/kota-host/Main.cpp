// kota-host: the demo host system, a telnet server whose screens are pages of data.
//
//   kota-host [--listen ADDR:PORT]... [--pages DIR] [--files DIR] [--data DIR]
//             [--idle SECONDS] [--login-time SECONDS] [--max-callers N]
//             [--lines-per-address N] [--upload-quota SIZE] [--uploads-total SIZE]
//             [--disk-floor SIZE] [--if-free] [--quiet]
//   kota-host --compile PAGE [--files DIR] [--data DIR]   the page's bytes on standard output
//   kota-host --add-user NAME [--data DIR]                 the password is read from stdin
//   kota-host --stdio [--pages DIR] [--files DIR] [--data DIR] [--idle SECONDS] [--quiet]
//                                                          one caller on stdin and stdout
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "app/DataDirectory.h"
#include "app/StandardOptions.h"
#include "protocol/HostEncoder.h"
#include "tools/kota-host/Figures.h"
#include "tools/kota-host/Files.h"
#include "tools/kota-host/Page.h"
#include "tools/kota-host/Server.h"
#include "tools/kota-host/Session.h"
#include "tools/kota-host/Users.h"

namespace {

using namespace kota::host;

constexpr int ExitBadUsage = kota::app::ExitBadUsage;
constexpr int ExitFailed = 1;

constexpr char Usage[] =
    "usage: kota-host [--listen ADDR:PORT]... [--pages DIR] [--files DIR] [--data DIR]\n"
    "                 [--idle SECONDS] [--login-time SECONDS] [--max-callers N]\n"
    "                 [--lines-per-address N] [--upload-quota SIZE] [--uploads-total SIZE]\n"
    "                 [--disk-floor SIZE] [--if-free] [--quiet]   (SIZE in bytes, or with K, M, "
    "G)\n"
    "       kota-host --compile PAGE [--files DIR] [--data DIR] > page.bin\n"
    "       kota-host --add-user NAME [--data DIR]   (the password is read from standard input)\n"
    "       kota-host --stdio [--pages DIR] [--files DIR] [--data DIR] [--idle SECONDS] [--quiet]\n"
    "                 (one caller on standard input and output, bytes as they are: no telnet,\n"
    "                 no port; it ends when standard input closes)\n"
    "       kota-host --help | --version\n";

// Set by the signal handler and read by the server's loops, which get it as an argument; volatile
// makes them read it afresh on each look.
volatile int stopRequested = 0;

void OnStop(int) {
  stopRequested = 1;
}

// What the command line asked for. main fills pages and files with their defaults before Parse
// runs, so an option simply overwrites them; the other fields start from the defaults here.
struct CommandLine {
  std::vector<std::string> listen;
  std::string pages, files, data = ".";
  std::optional<std::string> compile, addUser;
  double idle = DefaultIdleSeconds;
  double loginTime = DefaultLoginSeconds;
  size_t callers = DefaultCallerLimit;
  size_t linesPerAddress = DefaultLinesPerAddress;
  UploadLimits uploads;
  bool quiet = false;
  bool ifFree = false;
  bool stdio = false;
  kota::app::Request request = kota::app::Request::Run;
};

constexpr char Program[] = "kota-host";
#ifdef KOTA_HOST_TREE
constexpr char BuildTree[] = KOTA_HOST_TREE;
#else
constexpr char BuildTree[] = "";
#endif

int BadUsage(const std::string& why) {
  return kota::app::Refuse(Program, why, Usage);
}

constexpr size_t CountLimit = 10000;  // callers, or lines of one address

bool Seconds(std::string_view v, double& into) {
  // The whole text must be a number, so 30s is refused. The isfinite test is needed because
  // from_chars also reads inf and nan. A refused value may already have been stored in into, so
  // the caller must give up on false.
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), into);
  return ec == std::errc() && p == v.data() + v.size() && std::isfinite(into) && into > 0;
}

bool Count(std::string_view v, size_t& into) {
  // from_chars takes no minus sign for an unsigned type, so -1 is refused rather than wrapped
  // round to a huge count; 0 and anything above CountLimit are refused too.
  const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), into);
  return ec == std::errc() && p == v.data() + v.size() && into > 0 && into <= CountLimit;
}

std::string Parse(int argc, char** argv, CommandLine& cl) {
  // Returns the reason for a refusal, or an empty string when cl is ready. An option given twice
  // keeps its last value, except --listen, which adds one address each time.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // --help and --version are answered where they stand; what follows them is not read.
    cl.request = kota::app::StandardOption(arg);
    if (cl.request != kota::app::Request::Run) return {};
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // it as an option of its own.
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--quiet" || arg == "--if-free" || arg == "--stdio") {
      (arg == "--quiet" ? cl.quiet : arg == "--if-free" ? cl.ifFree : cl.stdio) = true;
      continue;
    }
    // Unknown names are refused before a value is asked for, so a misspelt option at the end of
    // the line is called unknown rather than short of a value.
    if (arg != "--listen" && arg != "--pages" && arg != "--files" && arg != "--data" &&
        arg != "--compile" && arg != "--add-user" && arg != "--idle" && arg != "--max-callers" &&
        arg != "--login-time" && arg != "--lines-per-address" && arg != "--upload-quota" &&
        arg != "--uploads-total" && arg != "--disk-floor")
      return "unknown option " + std::string(arg);
    if (!value(v)) return std::string(arg) + " needs a value";
    if (arg == "--listen") {
      std::string address;
      int port = 0;
      // Parsed here only to refuse a bad address early; the parts are dropped and the text itself
      // is kept for the server.
      if (!ParseListenAddress(v, address, port))
        return "--listen takes ADDR:PORT or [ADDR]:PORT with a numeric address";
      cl.listen.push_back(v);
    } else if (arg == "--pages") {
      cl.pages = v;
    } else if (arg == "--files") {
      cl.files = v;
    } else if (arg == "--data") {
      cl.data = v;
    } else if (arg == "--compile") {
      cl.compile = v;
    } else if (arg == "--add-user") {
      cl.addUser = v;
    } else if (arg == "--idle" || arg == "--login-time") {
      if (!Seconds(v, arg == "--idle" ? cl.idle : cl.loginTime))
        return std::string(arg) + " takes seconds above 0";
    } else if (arg == "--max-callers" || arg == "--lines-per-address") {
      if (!Count(v, arg == "--max-callers" ? cl.callers : cl.linesPerAddress))
        return std::string(arg) + " takes 1 to " + std::to_string(CountLimit);
    } else if (arg == "--upload-quota" || arg == "--uploads-total" || arg == "--disk-floor") {
      uint64_t& limit = arg == "--upload-quota"    ? cl.uploads.perUser
                        : arg == "--uploads-total" ? cl.uploads.total
                                                   : cl.uploads.diskFloor;
      if (!ParseSize(v, limit))
        return std::string(arg) + " takes bytes, or a number with K, M or G";
    }
  }
  // Checked after the loop, so the order of the options does not matter. Each of the three is a
  // way of running of its own, and main could follow only one of them.
  if ((cl.compile ? 1 : 0) + (cl.addUser ? 1 : 0) + (cl.stdio ? 1 : 0) > 1)
    return "give one of --compile, --add-user and --stdio";
  if (cl.stdio && (!cl.listen.empty() || cl.ifFree))
    return "--stdio serves standard input and output: it takes no --listen or --if-free";
  return {};
}

// The password from standard input, without echo when it is a terminal.
bool ReadPassword(std::string& password) {
  const bool terminal = isatty(0) != 0;
  termios saved{};
  if (terminal) {
    // The prompt goes to standard error, which keeps standard output free of it.
    std::fprintf(stderr, "Password (up to %zu characters): ", PasswordLimit);
    tcgetattr(0, &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also throws away what was typed before the prompt, so stray keys do not become
    // part of the password.
    tcsetattr(0, TCSAFLUSH, &quiet);
  }
  const bool got = static_cast<bool>(std::getline(std::cin, password));
  if (terminal) {
    tcsetattr(0, TCSAFLUSH, &saved);
    // With echo off the Enter key moves no line on the screen, so the line is ended here.
    std::fprintf(stderr, "\n");
  }
  // getline drops only the line feed; input whose lines end in CR LF would otherwise leave a
  // carriage return in the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return got;
}

int AddUserCommand(const CommandLine& cl) {
  // The folder comes first: the users file goes into it, and a folder that cannot be made is
  // reported before anyone types a password.
  if (const std::string error = MakeDataFolder(cl.data); !error.empty()) {
    std::fprintf(stderr, "kota-host: %s\n", error.c_str());
    return ExitFailed;
  }
  std::string password;
  if (!ReadPassword(password)) {
    std::fprintf(stderr, "kota-host: no password on standard input\n");
    return ExitFailed;
  }
  const std::string error = AddUser(cl.data + "/" + UsersFileName, *cl.addUser, password);
  std::fill(password.begin(), password.end(), '\0');
  if (!error.empty()) {
    std::fprintf(stderr, "kota-host: %s\n", error.c_str());
    return ExitFailed;
  }
  std::fprintf(stderr,
               "kota-host: user %s added to %s/%s; the name and the password are checked without "
               "regard to case, as the terminal's directory sends both in capitals\n",
               cl.addUser->c_str(), cl.data.c_str(), UsersFileName);
  return 0;
}

// The page's bytes as a call would send them, for a preview. Waits are not waited for, so the
// packets that ask come one after another; a download is sent whole.
int CompileCommand(const CommandLine& cl) {
  std::ifstream in(*cl.compile, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kota-host: cannot read %s\n", cl.compile->c_str());
    return ExitFailed;
  }
  // One byte more than a page may have is asked for. A file that is too long then fills the buffer
  // past PageFileLimit and ParsePage refuses it, instead of a cut page being compiled as if it
  // were whole.
  std::string text(PageFileLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  Page page;
  PageError error;
  if (!ParsePage(text, page, error)) {
    std::fprintf(stderr, "%s:%d: %s\n", cl.compile->c_str(), error.line, error.message.c_str());
    // A page that does not parse ends with the bad usage code, while files that cannot be read end
    // with ExitFailed, so a script can tell the two apart.
    return ExitBadUsage;
  }
  const int64_t today = DayNumber(std::time(nullptr));
  const FigureBook figures(cl.data + "/" + FiguresFileName, today);
  MarkupContext context;
  context.login = "No login was given: you are visiting as a guest.";
  const std::vector<std::string> files = ListFiles(cl.files);
  // The bytes are gathered here and written only after the last statement, so a page that fails on
  // the way leaves nothing half done on standard output.
  std::string out;
  for (const Statement& st : page.statements) {
    out += StatementBytes(st, context, files, figures.Counters(today));
    if (st.op == Op::Download && !st.name.empty()) {
      long long size = 0;
      const int fd = OpenFileIn(cl.files, st.name, size);
      // A file that cannot be opened, is empty or is above InbandFileLimit gets the same message.
      // The descriptor is open in the last two cases and must be closed before leaving.
      if (fd < 0 || size <= 0 || size > InbandFileLimit) {
        if (fd >= 0) close(fd);
        std::fprintf(stderr, "%s:%d: no file %s in %s\n", cl.compile->c_str(), st.line,
                     st.name.c_str(), cl.files.c_str());
        return ExitFailed;
      }
      // The size test above has to come before this narrowing to 32 bits. The header gives size,
      // block length and name; the blocks follow, the last one as short as what read still
      // returns.
      out += Vhdr(static_cast<int32_t>(size), InbandBlockLength, st.name);
      char block[InbandBlockLength];
      ssize_t n = 0;
      while ((n = read(fd, block, sizeof block)) > 0)
        out += Vdata({block, static_cast<size_t>(n)}, InbandBlockLength);
      close(fd);
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output is buffered, so a full disk may show only at the flush; without this test a cut file
  // would count as success.
  return std::fflush(stdout) == 0 ? 0 : ExitFailed;
}

// One caller on standard input and output: a pipe, or a pseudo-terminal that a terminal program
// runs the host on. A terminal is put in raw mode for the call (bytes as they are, no echo, no
// signals from its keys) and given back as it was.
int StdioCommand(Server& server) {
  termios saved{};
  // Raw mode is entered only when the old settings were really read, since saved is what the
  // terminal gets back at the end.
  const bool terminal = isatty(0) != 0 && tcgetattr(0, &saved) == 0;
  if (terminal) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  // The log goes to standard error unless that is where the caller's bytes go too.
  struct stat err {
  }, out{};
  // The same device and inode mean that both descriptors lead to one file or terminal, as after
  // 2>&1. Log lines would then land among the caller's bytes, so descriptor 2 is pointed at
  // /dev/null.
  if (fstat(2, &err) == 0 && fstat(1, &out) == 0 && err.st_dev == out.st_dev &&
      err.st_ino == out.st_ino) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, 2);
      close(null);
    }
  }
  // Both sets of flags are read before either is changed. On a terminal descriptors 0 and 1 often
  // share one open file; reading the second set later would save O_NONBLOCK as if it had been
  // there before. That sharing can reach the shell as well, hence the restoring below.
  const int inFlags = fcntl(0, F_GETFL), outFlags = fcntl(1, F_GETFL);
  fcntl(0, F_SETFL, inFlags | O_NONBLOCK);
  fcntl(1, F_SETFL, outFlags | O_NONBLOCK);
  server.ServeOne(0, 1, stopRequested);
  fcntl(0, F_SETFL, inFlags);
  fcntl(1, F_SETFL, outFlags);
  // TCSADRAIN lets the output already written go out under the raw settings before the old ones
  // return.
  if (terminal) tcsetattr(0, TCSADRAIN, &saved);
  return 0;
}

// Serves both the network and --stdio; the two part ways only after the server and the signals are
// set up.
int ServeCommand(const CommandLine& cl) {
  HostSetup setup;
  setup.filesDir = cl.files;
  setup.uploadsDir = cl.data + "/uploads";
  setup.usersPath = cl.data + "/" + UsersFileName;
  // Pages are loaded before the data folder is made, so a start that fails on a bad page creates
  // no folder.
  if (const std::string error = LoadPages(cl.pages, setup); !error.empty()) {
    std::fprintf(stderr, "kota-host: %s\n", error.c_str());
    return ExitFailed;
  }
  if (const std::string error = MakeDataFolder(cl.data); !error.empty()) {
    std::fprintf(stderr, "kota-host: %s\n", error.c_str());
    return ExitFailed;
  }
  // Needs the data folder, so it comes after MakeDataFolder. Like setup, it is declared before the
  // server and therefore outlives it.
  FigureBook figures(cl.data + "/" + FiguresFileName, DayNumber(std::time(nullptr)));
  // The operator hears at once about the host's own files that cannot be read.
  if (!figures.Problem().empty())
    std::fprintf(stderr, "kota-host: %s\n", figures.Problem().c_str());
  if (const std::string problem = UsersFileProblem(setup.usersPath); !problem.empty())
    std::fprintf(stderr,
                 "kota-host: %s; until it is mended, callers it cannot find visit as guests\n",
                 problem.c_str());
  ServerOptions options;
  options.listen = cl.listen;
  options.idleSeconds = cl.idle;
  options.loginSeconds = cl.loginTime;
  options.callerLimit = cl.callers;
  options.linesPerAddress = cl.linesPerAddress;
  options.uploads = cl.uploads;
  options.quiet = cl.quiet;
  options.ifFree = cl.ifFree;
  // Off for --stdio, which opens no port.
  options.defaultListen = !cl.stdio;
  Server server(setup, figures, options);
  // The flags stay zero, so there is no SA_RESTART: a signal interrupts a waiting call, and the
  // loop gets the chance to see stopRequested.
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGHUP, &stop, nullptr);
  // A caller who hangs up during a write then gives an error from that write instead of ending the
  // whole host.
  signal(SIGPIPE, SIG_IGN);
  setvbuf(stderr, nullptr, _IOLBF, 0);
  if (cl.stdio) return StdioCommand(server);
  if (const std::string error = server.Listen(); !error.empty()) {
    std::fprintf(stderr, "kota-host: %s\n", error.c_str());
    return ExitFailed;
  }
  // Listen reported no error and yet holds no address. That ends with 0, so whoever started the
  // host does not take it for a failure.
  if (!server.Listening()) {
    std::fprintf(stderr, "kota-host: every address is taken: nothing to serve\n");
    return 0;
  }
  server.Run(stopRequested);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine cl;
  // Installed, the demo's pages and files are in the shared files beside bin/; built in a tree,
  // in that tree, wherever it is started.
  std::error_code ec;
  // With ec given, a link that cannot be read yields an empty path instead of an exception.
  const std::filesystem::path share =
      kota::app::InstalledShareDirectory(std::filesystem::read_symlink("/proc/self/exe", ec));
  // These defaults must be set before Parse, or they would overwrite what --pages and --files
  // gave.
  cl.pages = DefaultHostFolder(share, BuildTree, PagesFolder);
  cl.files = DefaultHostFolder(share, BuildTree, FilesFolder);
  if (const std::string error = Parse(argc, argv, cl); !error.empty()) return BadUsage(error);
  if (cl.request != kota::app::Request::Run) return kota::app::Answer(cl.request, Program, Usage);
  if (cl.addUser) return AddUserCommand(cl);
  if (cl.compile) return CompileCommand(cl);
  // Also reached with --stdio, which ServeCommand handles itself.
  return ServeCommand(cl);
}
