// The whole receive path against libvterm's screen layer.
//
// Generates a deterministic mixed host stream of about 8 MB (text, CR LF, colour codes after
// byte 3, SGR sequences, cursor positioning, hot text) and a plain-text one of the same size,
// runs `kota-headless --render` on each — line, UART, handler, ring, terminal loop, screen
// emulation and every pixel — and feeds the same bytes to libvterm's screen layer in the same
// run. Prints both rates and the ratio for each stream, the start-up time to the banner (of the
// terminal started in a directory that holds its files, and of a render), how long writing the
// picture file takes (counted in the render's time) and the peak resident size of the render.
//
//   bench_ReceivePathBench [KOTA_HEADLESS] [MEGABYTES]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string MakeStream(size_t bytes) {
  std::mt19937 rng(1234);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  static const char* words[] = {"message", "board",  "files", "the",   "sysop",  "download",
                                "welcome", "caller", "node",  "menu",  "select", "option",
                                "upload",  "area",   "new",   "reply", "mail",   "chat"};
  std::string s;
  s.reserve(bytes + 256);
  while (s.size() < bytes) {
    int kind = pick(100);
    if (kind < 60) {
      // A line of words, up to about 70 characters.
      int len = 0;
      while (len < 60) {
        const char* w = words[pick(18)];
        s += w;
        s += ' ';
        len += static_cast<int>(std::char_traits<char>::length(w)) + 1;
      }
      s += "\r\n";
    } else if (kind < 72) {
      s += '\x03';
      s += static_cast<char>(pick(44));
    } else if (kind < 84) {
      s += "\x1b[";
      s += std::to_string(pick(2));
      s += ';';
      s += std::to_string(30 + pick(8));
      s += 'm';
    } else if (kind < 92) {
      s += "\x1b[";
      s += std::to_string(1 + pick(25));
      s += ';';
      s += std::to_string(1 + pick(80));
      s += 'H';
    } else if (kind < 97) {
      s += '\x05';
      s += std::to_string(pick(1000));
      s += ") item ";
    } else {
      s += '\x05';
      s += static_cast<char>('A' + pick(26));
      s += " ";
    }
  }
  return s;
}

// Plain text only: lines of words ending in CR LF, the common case of a host's output.
std::string MakePlainStream(size_t bytes) {
  std::mt19937 rng(5678);
  static const char* words[] = {"message", "board",  "files", "the",  "sysop",  "download",
                                "welcome", "caller", "node",  "menu", "select", "option"};
  std::string s;
  s.reserve(bytes + 256);
  while (s.size() < bytes) {
    int len = 0;
    while (len < 60) {
      const char* w = words[rng() % 12];
      s += w;
      s += ' ';
      len += static_cast<int>(std::char_traits<char>::length(w)) + 1;
    }
    s += "\r\n";
  }
  return s;
}

struct RunResult {
  double seconds = 0;
  long maxRssKb = 0;
  int status = -1;
};

// Runs the program in dir and waits for it. Spawned rather than forked, so that the time is
// the program's own and not the copy of this process and its streams.
RunResult Run(const std::vector<std::string>& args, const std::string& dir) {
  RunResult r;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  r.maxRssKb = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double VtermSeconds(const std::string& stream) {
  VTerm* vt = vterm_new(30, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  auto start = Clock::now();
  constexpr size_t Chunk = 4096;
  for (size_t i = 0; i < stream.size(); i += Chunk)
    vterm_input_write(vt, stream.data() + i, std::min(Chunk, stream.size() - i));
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  vterm_free(vt);
  return seconds;
}

constexpr int RoundsShown = 5;

// One stream, side by side: the render of the stream (less the start-up) and libvterm.
struct Comparison {
  double kotaMBps = 0;
  double vtermMBps = 0;
  RunResult render;
  RunResult startup;
  RunResult startupPicture;  // start-up and the picture file written
};

bool Compare(const std::string& headless, const std::filesystem::path& dir,
             const std::string& stream, const std::string& name, Comparison& out) {
  std::ofstream(dir / name, std::ios::binary)
      .write(stream.data(), static_cast<long>(stream.size()));
  // The machine is shared and noisy: each side runs Rounds times, taking turns, and keeps its
  // best time. Start-up to the banner is a render of an empty stream.
  constexpr int Rounds = RoundsShown;
  // The render writes its picture as a PNG file, which is no receive work but is counted in
  // its time all the same; how long that takes is shown beside it.
  RunResult startup, render, startupPicture;
  double vterm = 0;
  for (int round = 0; round < Rounds; ++round) {
    const RunResult s = Run({headless, "--render", "empty.bin"}, dir.string());
    const RunResult p = Run({headless, "--render", "empty.bin", "--png", "out.png"}, dir.string());
    const RunResult r = Run({headless, "--render", name, "--png", "out.png"}, dir.string());
    const double v = VtermSeconds(stream);
    if (round == 0 || s.seconds < startup.seconds) startup = s;
    if (round == 0 || p.seconds < startupPicture.seconds) startupPicture = p;
    if (round == 0 || r.seconds < render.seconds) render = r;
    if (round == 0 || v < vterm) vterm = v;
    if (s.status != 0 || p.status != 0 || r.status != 0) {
      std::fprintf(stderr, "kota-headless failed (status %d, %d, %d)\n", s.status, p.status,
                   r.status);
      return false;
    }
  }
  const double mb = static_cast<double>(stream.size()) / 1e6;
  // The render's own start-up is not receive work.
  double kotaSeconds = render.seconds - startup.seconds;
  if (kotaSeconds <= 0) kotaSeconds = render.seconds;
  out = Comparison{mb / kotaSeconds, mb / vterm, render, startup, startupPicture};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string headless = argc > 1 ? argv[1] : KOTA_BINARY_DIR "/app/kota-headless";
  size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("kota-receive-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "empty.bin", std::ios::binary);
  // One stream at a time, made just before its turn.
  Comparison m, p;
  size_t mixedBytes = 0, plainBytes = 0;
  bool ok = false;
  {
    const std::string mixed = MakeStream(megabytes * 1000 * 1000);
    mixedBytes = mixed.size();
    ok = Compare(headless, dir, mixed, "stream.bin", m);
  }
  if (ok) {
    const std::string plain = MakePlainStream(megabytes * 1000 * 1000);
    plainBytes = plain.size();
    ok = Compare(headless, dir, plain, "plain.bin", p);
  }
  // The terminal's own start, as a user starts it: in a directory that holds its settings files
  // (made by the first run), to the banner and on until idle. A render's start-up above also
  // makes and removes its scratch directory.
  RunResult startup;
  if (ok) {
    const fs::path home = dir / "home";
    fs::create_directories(home);
    std::ofstream(home / "empty.kts");
    Run({headless, "--script", "empty.kts"}, home.string());
    for (int round = 0; round < RoundsShown; ++round) {
      const RunResult s = Run({headless, "--script", "empty.kts"}, home.string());
      if (round == 0 || s.seconds < startup.seconds) startup = s;
      ok = ok && s.status == 0;
    }
  }
  fs::remove_all(dir);
  if (!ok) return 1;

  std::printf("streams: %.1f MB of mixed host output, %.1f MB of plain text (best of %d rounds)\n",
              static_cast<double>(mixedBytes) / 1e6, static_cast<double>(plainBytes) / 1e6,
              RoundsShown);
  std::printf("kota receive path (line, UART, ring, loop, emulator, pixels): %.1f MB/s\n",
              m.kotaMBps);
  std::printf("libvterm screen layer, same bytes:                          %.1f MB/s\n",
              m.vtermMBps);
  std::printf("ratio kota / libvterm: %.2f\n", m.kotaMBps / m.vtermMBps);
  std::printf("plain text: kota %.1f MB/s, libvterm %.1f MB/s\n", p.kotaMBps, p.vtermMBps);
  std::printf("ratio kota / libvterm, plain text: %.2f\n", p.kotaMBps / p.vtermMBps);
  std::printf("start-up to the banner (whole process, headless, in its directory): %.2f ms\n",
              startup.seconds * 1000);
  const RunResult& render = m.startup.seconds < p.startup.seconds ? m.startup : p.startup;
  std::printf("start-up of a render (its scratch directory made and removed): %.2f ms\n",
              render.seconds * 1000);
  const double picture =
      std::min(m.startupPicture.seconds, p.startupPicture.seconds) - render.seconds;
  std::printf("writing the picture file, counted in kota's time above: about %.1f ms\n",
              picture * 1000);
  std::printf("peak resident size of the render: %.1f MB\n", m.render.maxRssKb / 1024.0);
  return 0;
}
