// kota in a real X server (Xvfb), typed at and clicked with xdotool, against the headless
// machine given the same input: the window must show the same picture, pixel for pixel.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/console/PtyInterpreter.h"
#include "tests/sdl/XScreen.h"

extern char** environ;

namespace kota {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int Width = 640, Height = 480;

std::optional<std::string> OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  return platform::FindProgram(name, path != nullptr ? path : "/usr/bin:/bin");
}

// Starts a program with extra environment entries in a directory; its process id, or -1.
pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
            const fs::path& directory, bool quiet = false) {
  // The window's own SDL settings are the ones given: other tests of this program set theirs.
  std::vector<std::string> environment(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("SDL_")) continue;
    environment.emplace_back(*e);
  }
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&actions, devnull, STDOUT_FILENO);
  if (quiet) posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(devnull);
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The same, for at most the seconds given: a program still running then is killed, and the
// answer is -1.
int WaitAtMost(pid_t pid, std::chrono::seconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a started program when the test leaves early.
struct StopOnExit {
  pid_t pid;
  ~StopOnExit() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    Wait(pid);
  }
};

std::vector<uint32_t> ReadPng(const fs::path& file) {
  std::vector<uint32_t> pixels;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return pixels;
  image.format = PNG_FORMAT_RGB;
  if (image.width != Width || image.height != Height) {
    png_image_free(&image);
    return pixels;
  }
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return pixels;
  pixels.resize(Width * Height);
  for (size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
  }
  return pixels;
}

void WritePpm(const fs::path& file, const std::vector<uint32_t>& pixels) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << Width << " " << Height << "\n255\n";
  for (uint32_t p : pixels) out.put(char(p >> 16)).put(char(p >> 8)).put(char(p));
}

// Runs a shell command line with DISPLAY set; its exit status.
int X(const std::string& display, const std::string& command) {
  return std::system(("DISPLAY=" + display + " " + command + " >/dev/null 2>&1").c_str());
}

// An X server of its own: its process and its display name (empty when it did not start).
struct XServer {
  pid_t pid = -1;
  std::string display;
};

XServer StartXServer(const std::string& xvfb, const std::string& screen, const fs::path& root) {
  XServer server;
  int displayPipe[2];
  if (pipe(displayPipe) != 0) return server;
  server.pid = Start({xvfb, "-displayfd", std::to_string(displayPipe[1]), "-screen", "0", screen,
                      "-nolisten", "tcp"},
                     {}, root, true);
  close(displayPipe[1]);
  std::string number;
  char c;
  while (server.pid > 0 && read(displayPipe[0], &c, 1) == 1 && c != '\n') number += c;
  close(displayPipe[0]);
  if (!number.empty()) server.display = ":" + number;
  return server;
}

// kota at scale 1 on the display, in the directory.
pid_t StartWindow(const fs::path& kota, const std::string& display, const fs::path& directory) {
  // Under the sanitizers the X and GL libraries' own leaks at exit would change kota's status.
  return Start({kota.string(), "--scale", "1"},
               {"DISPLAY=" + display, "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"},
               directory);
}

// Waits for kota's window and its start-up screen, then rests the pointer outside the menu,
// where the keyboard goes to the window; false when no window appeared.
bool WindowReady(const std::string& display) {
  if (X(display, "timeout 20 xdotool search --sync --onlyvisible --name '^KOTA$'") != 0)
    return false;
  std::this_thread::sleep_for(2s);
  X(display, "xdotool mousemove 600 400");
  std::this_thread::sleep_for(300ms);
  return true;
}

TEST(WindowEndToEnd, TheWindowShowsWhatTheHeadlessMachineShowsForTheSameInput) {
  const auto xvfb = OnPath("Xvfb");
  if (!xvfb || !OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool (Debian's xvfb and xdotool packages)";
  }
  const fs::path bin = KOTA_BINARY_DIR;
  const fs::path kota = bin / "app" / "kota", headless = bin / "app" / "kota-headless";
  ASSERT_TRUE(fs::exists(kota) && fs::exists(headless)) << "build kota and kota-headless first";

  const fs::path root = fs::temp_directory_path() / ("kota-e2e-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "window");
  fs::create_directories(root / "headless");

  // A server of exactly one picture's size: the window, at scale 1, covers it.
  const XServer server = StartXServer(*xvfb, "640x480x24", root);
  const StopOnExit stopServer{server.pid};
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  const std::string& display = server.display;

  const pid_t window = StartWindow(kota, display, root / "window");
  StopOnExit stopWindow{window};  // a failed check below leaves no window behind
  ASSERT_EQ(X(display, "timeout 20 xdotool search --sync --onlyvisible --name '^KOTA$'"), 0)
      << "no kota window appeared";
  std::this_thread::sleep_for(2s);  // the start-up screen
  // Without a window manager the keyboard goes to the window under the pointer.
  X(display, "xdotool mousemove 320 240");
  X(display, "xdotool type --delay 40 'at'");
  X(display, "xdotool key Return");
  std::this_thread::sleep_for(500ms);
  X(display, "xdotool mousemove 200 150 click 1");
  std::this_thread::sleep_for(1500ms);
  const std::vector<uint32_t> shown = test::GrabXScreen(display, Width, Height);
  kill(window, SIGTERM);  // the window closed: the orderly end
  EXPECT_EQ(Wait(window), 0);
  stopWindow.pid = -1;
  ASSERT_EQ(shown.size(), static_cast<size_t>(Width * Height)) << "no screenshot";

  std::ofstream(root / "headless" / "same.kts") << "key \"at\"\n"
                                                   "key Enter\n"
                                                   "advance 0.5\n"
                                                   "click 200 150\n"
                                                   "screenshot same.png\n";
  const pid_t machine =
      Start({headless.string(), "--line", "modem", "--script", "same.kts"}, {}, root / "headless");
  ASSERT_GT(machine, 0);
  EXPECT_EQ(Wait(machine), 0);
  const std::vector<uint32_t> expected = ReadPng(root / "headless" / "same.png");
  ASSERT_EQ(expected.size(), shown.size()) << "no headless screenshot";

  int differing = 0;
  for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != expected[i];
  if (differing != 0) {
    WritePpm(root / "window.ppm", shown);
    WritePpm(root / "headless.ppm", expected);
  }
  EXPECT_EQ(differing, 0) << "the pictures differ; see " << root;
  if (differing == 0) fs::remove_all(root);
}

// The leftmost column and the top row of the white pixels in a box of a width-wide screen: where
// the pointer's inside begins. (-1, -1) when there are none.
std::pair<int, int> WhiteCorner(const std::vector<uint32_t>& screen, int width, int x0, int y0,
                                int x1, int y1) {
  std::pair<int, int> corner{-1, -1};
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (screen[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] !=
          0xFFFFFF) {
        continue;
      }
      if (corner.first < 0 || x < corner.first) corner.first = x;
      if (corner.second < 0) corner.second = y;
    }
  }
  return corner;
}

TEST(WindowEndToEnd, ThePointerIsDrawnUnderTheRealMouseInAndOutOfFullScreen) {
  const auto xvfb = OnPath("Xvfb");
  if (!xvfb || !OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool (Debian's xvfb and xdotool packages)";
  }
  const fs::path kota = fs::path(KOTA_BINARY_DIR) / "app" / "kota";
  ASSERT_TRUE(fs::exists(kota)) << "build kota first";
  const fs::path root = fs::temp_directory_path() / ("kota-pointer-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);

  // A screen larger than the window, with no window manager: full screen doubles the picture,
  // with bars above and below; windowed it sits at scale 1 in the middle.
  constexpr int ScreenW = 1280, ScreenH = 1024;
  const XServer server = StartXServer(*xvfb, "1280x1024x24", root);
  const StopOnExit stopServer{server.pid};
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  const std::string& display = server.display;
  const pid_t window = StartWindow(kota, display, root);
  StopOnExit stopWindow{window};
  ASSERT_EQ(X(display, "timeout 20 xdotool search --sync --onlyvisible --name '^KOTA$'"), 0)
      << "no kota window appeared";
  std::this_thread::sleep_for(2s);  // the start-up screen, its pointer shown

  struct Mode {
    const char* name;
    int x, y, factor;  // where the picture sits on the screen, and its scale
  };
  const Mode windowed{"windowed", (ScreenW - Width) / 2, (ScreenH - Height) / 2, 1};
  const Mode full{"full screen", 0, (ScreenH - 2 * Height) / 2, 2};
  // Below the banner's lines, down to the picture's last rows.
  const std::pair<int, int> pixels[] = {{100, 300}, {333, 401}, {620, 476}};
  bool first = true;
  for (const Mode& mode : {windowed, full, windowed, full, windowed}) {
    SCOPED_TRACE(mode.name);
    if (!first) {
      // Alt+Enter switches; the keyboard goes to the window under the mouse.
      X(display, "xdotool key alt+Return");
      std::this_thread::sleep_for(1s);
    }
    first = false;
    for (const auto& [px, py] : pixels) {
      const int mouseX = mode.x + px * mode.factor, mouseY = mode.y + py * mode.factor;
      X(display, "xdotool mousemove " + std::to_string(mouseX) + " " + std::to_string(mouseY));
      std::this_thread::sleep_for(400ms);
      const std::vector<uint32_t> shown = test::GrabXScreen(display, ScreenW, ScreenH);
      ASSERT_EQ(shown.size(), static_cast<size_t>(ScreenW * ScreenH)) << "no screenshot";
      // The arrow's inside begins one picture pixel right of its tip and two below.
      const auto corner =
          WhiteCorner(shown, ScreenW, mouseX - 8, mouseY - 8, std::min(ScreenW, mouseX + 40),
                      std::min(ScreenH, mouseY + 60));
      EXPECT_EQ(corner, std::pair(mouseX + mode.factor, mouseY + 2 * mode.factor))
          << "mouse at " << mouseX << "," << mouseY;
    }
  }
  kill(window, SIGTERM);
  EXPECT_EQ(Wait(window), 0);
  stopWindow.pid = -1;
  fs::remove_all(root);
}

TEST(WindowEndToEnd, TheMenuOpensWithF1AndWithBothButtons) {
  const auto xvfb = OnPath("Xvfb");
  if (!xvfb || !OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool (Debian's xvfb and xdotool packages)";
  }
  const fs::path bin = KOTA_BINARY_DIR;
  const fs::path kota = bin / "app" / "kota", headless = bin / "app" / "kota-headless";
  ASSERT_TRUE(fs::exists(kota) && fs::exists(headless)) << "build kota and kota-headless first";
  const fs::path root = fs::temp_directory_path() / ("kota-menu-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "window");
  fs::create_directories(root / "headless");

  const XServer server = StartXServer(*xvfb, "640x480x24", root);
  const StopOnExit stopServer{server.pid};
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  const std::string& display = server.display;
  const pid_t window = StartWindow(kota, display, root / "window");
  StopOnExit stopWindow{window};
  ASSERT_TRUE(WindowReady(display)) << "no kota window appeared";
  X(display, "xdotool key F1");
  std::this_thread::sleep_for(1s);
  const std::vector<uint32_t> byKey = test::GrabXScreen(display, Width, Height);
  X(display, "xdotool key Escape");
  std::this_thread::sleep_for(1s);
  const std::vector<uint32_t> left = test::GrabXScreen(display, Width, Height);
  X(display, "xdotool mousedown 1 mousedown 3");
  std::this_thread::sleep_for(300ms);
  X(display, "xdotool mouseup 3 mouseup 1");
  std::this_thread::sleep_for(1s);
  const std::vector<uint32_t> byButtons = test::GrabXScreen(display, Width, Height);
  // The Quit button under the list.
  // Held for a moment, as a hand does: the dialog looks at the buttons as they are.
  X(display, "xdotool mousemove 230 260 mousedown 1");
  std::this_thread::sleep_for(300ms);
  X(display, "xdotool mouseup 1");
  std::this_thread::sleep_for(1s);
  X(display, "xdotool mousemove 600 400");
  std::this_thread::sleep_for(500ms);
  const std::vector<uint32_t> quit = test::GrabXScreen(display, Width, Height);
  kill(window, SIGTERM);
  EXPECT_EQ(Wait(window), 0);
  stopWindow.pid = -1;
  for (const auto* shot : {&byKey, &left, &byButtons, &quit})
    ASSERT_EQ(shot->size(), static_cast<size_t>(Width * Height)) << "no screenshot";

  std::ofstream(root / "headless" / "menu.kts") << "mouse 600 400 none\n"
                                                   "key F1\n"
                                                   "screenshot menu.png\n"
                                                   "key Esc\n"
                                                   "screenshot left.png\n";
  const pid_t machine =
      Start({headless.string(), "--line", "modem", "--script", "menu.kts"}, {}, root / "headless");
  ASSERT_GT(machine, 0);
  EXPECT_EQ(Wait(machine), 0);
  const std::vector<uint32_t> menu = ReadPng(root / "headless" / "menu.png");
  const std::vector<uint32_t> empty = ReadPng(root / "headless" / "left.png");
  ASSERT_EQ(menu.size(), byKey.size()) << "no headless screenshot";
  ASSERT_EQ(empty.size(), byKey.size()) << "no headless screenshot";

  const auto differing = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
  };
  const int menuByKey = differing(byKey, menu), menuByButtons = differing(byButtons, menu);
  const int leftByKey = differing(left, empty), leftByButton = differing(quit, empty);
  EXPECT_EQ(menuByKey, 0) << "F1; see " << root;
  EXPECT_EQ(menuByButtons, 0) << "both buttons; see " << root;
  EXPECT_EQ(leftByKey, 0) << "Esc; see " << root;
  EXPECT_EQ(leftByButton, 0) << "the Quit button; see " << root;
  if (menuByKey + menuByButtons + leftByKey + leftByButton != 0) {
    WritePpm(root / "window-f1.ppm", byKey);
    WritePpm(root / "window-buttons.ppm", byButtons);
    WritePpm(root / "window-esc.ppm", left);
    WritePpm(root / "window-quit.ppm", quit);
  } else {
    fs::remove_all(root);
  }
}

// A host on loopback for one call at a time: it greets each caller and then waits for the call
// to end, noting that it did.
class GreetingHost {
 public:
  static constexpr std::string_view Greeting = "hello from the host\r\n";
  GreetingHost() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~GreetingHost() { close(listener_); }
  uint16_t Port() const { return port_; }
  // Answers the next call in a thread of its own; HungUp says when the caller has gone.
  void AnswerNext() {
    hungUp_ = false;
    answering_ = std::thread([this] {
      const int call = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (call < 0) return;
      (void)!write(call, Greeting.data(), Greeting.size());
      char c;
      while (read(call, &c, 1) > 0) {
      }
      close(call);
      hungUp_ = true;
    });
  }
  bool WaitForHangUp() {
    if (answering_.joinable()) answering_.join();
    return hungUp_;
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread answering_;
  std::atomic<bool> hungUp_{false};
};

// A signal from the system is not the user closing the window: SIGTERM, SIGINT and SIGHUP end
// kota as Quit to DOS does, with a call up too, without asking: the capture written, the call
// hung up.
TEST(WindowEndToEnd, SignalsEndTheTerminalInOrderWithTheCaptureWritten) {
  const auto xvfb = OnPath("Xvfb");
  if (!xvfb || !OnPath("xdotool")) {
    GTEST_SKIP() << "needs Xvfb and xdotool (Debian's xvfb and xdotool packages)";
  }
  const fs::path kota = fs::path(KOTA_BINARY_DIR) / "app" / "kota";
  ASSERT_TRUE(fs::exists(kota)) << "build kota first";
  GreetingHost host;
  ASSERT_NE(host.Port(), 0) << "no loopback host";
  const fs::path root = fs::temp_directory_path() / ("kota-signals-" + std::to_string(getpid()));
  fs::create_directories(root);
  const XServer server = StartXServer(*xvfb, "640x480x24", root);
  const StopOnExit stopServer{server.pid};
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  const std::string& display = server.display;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    fs::remove(root / "KOTA.CAP");
    host.AnswerNext();
    const pid_t window = StartWindow(kota, display, root);
    StopOnExit stopWindow{window};
    ASSERT_TRUE(WindowReady(display)) << "no kota window appeared";
    // Capture on (the menu's second item), then a call to the host, which greets.
    X(display, "xdotool key F1");
    std::this_thread::sleep_for(1s);
    X(display, "xdotool mousemove 230 152 mousedown 1");
    std::this_thread::sleep_for(300ms);
    X(display, "xdotool mouseup 1 key Escape");
    std::this_thread::sleep_for(500ms);
    X(display, "xdotool mousemove 600 400 type --delay 40 'ATDT127.0.0.1:" +
                   std::to_string(host.Port()) + "'");
    X(display, "xdotool key Return");
    std::this_thread::sleep_for(5s);
    kill(window, signal);
    EXPECT_EQ(WaitAtMost(window, 20s), 0) << "not ended in order";
    stopWindow.pid = -1;
    EXPECT_TRUE(host.WaitForHangUp());
    std::ifstream in(root / "KOTA.CAP", std::ios::binary);
    const std::string captured((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_NE(captured.find("CONNECT"), std::string::npos) << captured;
    EXPECT_NE(captured.find("hello from the host"), std::string::npos) << captured;
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace kota
