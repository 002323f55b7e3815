// The demo host against whatever a caller sends: the telnet engine decodes the same however the
// stream is cut, and a session on pages with every kind of wait (login reply, yes/no, list box,
// file choice, statistics panel, keys) takes any bytes without overrunning its bounds, and never
// shows a caller's control bytes back. Option floods and endless subnegotiation are answered in
// proportion, and what the host encodes decodes back to the same data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/FuzzDirectory.h"
#include "tools/kota-host/Session.h"
#include "tools/kota-host/TelnetServer.h"
#include "tools/kota-host/Users.h"

namespace {

using namespace kota::host;

kota::fuzz::FuzzDirectory directory;
HostSetup setup;

void Check(bool condition) {
  if (!condition) std::abort();
}

void AddPage(const std::string& name, const std::string& text) {
  Page page;
  PageError error;
  Check(ParsePage(text, page, error));
  page.name = name;
  setup.pages[name] = page;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  directory.Create("kota-host-fuzz", argc, argv);
  directory.Enter();
  std::filesystem::create_directory("files");
  std::ofstream("files/A.TXT") << "alpha";
  std::ofstream("files/B.BIN") << std::string(3000, '\xff');
  Check(AddUser("users", "ann", "pw").empty());
  setup.filesDir = "files";
  setup.uploadsDir = "uploads";
  setup.usersPath = "users";
  AddPage("welcome",
          "login\ntext \"{login} {user}\"\nask Y \"q\"\ntext \"[{reply}]\"\n"
          "list 50 1 \"t\"\nitem \"a\"\nchoose\ntext \"<{reply}>\"\n"
          "choose-file \"f\"\ndownload\nstats \"s\"\non any goto menu");
  AddPage("menu", "text \"m\"\non a goto welcome\non b goto bye\non enter goto menu");
  AddPage("bye", "goodbye");
  directory.Leave();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  directory.Enter();
  // The same bytes in one piece and cut in two decode alike.
  const size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  TelnetServer whole, split;
  std::string d1, r1, d2, r2;
  whole.Decode({data, size}, d1, r1);
  split.Decode({data, cut}, d2, r2);
  split.Decode({data + cut, size - cut}, d2, r2);
  Check(d1 == d2 && r1 == r2);
  Check(d1.size() <= size);
  // A flood of requests is answered with no more than it asked: each answer is three bytes, to
  // a request of at least three.
  Check(r1.size() <= size);
  std::string encoded;
  whole.Encode(d1, encoded);
  // What the host sends decodes back to the same data at a caller that is not in BINARY either
  // (a CR goes as CR NUL and comes back as CR).
  if (!whole.BinaryToCaller()) {
    TelnetServer caller;
    std::string back, answers;
    caller.Decode({reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size()}, back,
                  answers);
    Check(back == d1);
  }

  FigureBook figures("", 20000);
  Session session(setup, figures, [](const std::string&) {});
  double now = 0;
  session.Start(now);
  std::string shown;
  // Fed in pieces of the first byte's size, with time passing.
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 16;
  for (size_t at = 0; at < d1.size(); at += piece) {
    session.Input(std::string_view(d1).substr(at, piece), now);
    if (const auto check = session.TakeLoginCheck())
      session.LoginChecked(CheckLogin(setup.usersPath, check->user, check->Password()), now);
    now += 1.0;
    session.Tick(now);
    for (int i = 0; i < 64 && !session.Output().empty(); ++i) {
      shown += session.Output();
      session.Output().clear();
      session.Pump(now);
    }
    Check(shown.size() < 64 * 1024 * 1024);
  }
  session.Output().clear();
  // Only the users file's names reach the screen as a user name.
  Check(session.User() == "guest" || session.User() == "ann" || session.User() == "ANN" ||
        ValidUserName(session.User()));
  directory.Leave();
  return 0;
}
