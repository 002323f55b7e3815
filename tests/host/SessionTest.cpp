// One caller's session without sockets: the login reply, the answers, the keys, the files.
#include "tools/kota-host/Session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "protocol/HostEncoder.h"
#include "tests/support/ScratchDirectory.h"
#include "tools/kota-host/Users.h"

namespace kota::host {
namespace {

// Drives one Session by hand, in place of the server: Start begins the call on the pages added so
// far, Give passes in what the caller types, and Take moves the output to out, answers a login
// check and pumps until nothing more comes. The clock, now, stands still; a test lets time pass by
// handing Tick a later value. Both out and log pile up until a test clears them. Reply joins its
// fields exactly as given, without padding, so a case must write the blanks itself.
std::string Reply(std::string_view user, std::string_view password) {
  std::string r(1, static_cast<char>(LoginReplyStart));
  unsigned sum = 0;
  for (const char c : std::string(user) + std::string(password)) sum += static_cast<uint8_t>(c);
  r += user;
  r += password;
  r += static_cast<char>(sum & 0xFF);
  return r;
}

struct SessionTest : ::testing::Test {
  SessionTest() {
    std::filesystem::create_directory("files");
    test::WriteFile("files/A.TXT", "alpha\r\n");
    std::string binary;
    // 13 is odd, so the pattern runs through all 256 byte values before it repeats, and the
    // download has to carry control and high bytes unchanged.
    for (int i = 0; i < 2500; ++i) binary += static_cast<char>((i * 13) & 0xFF);
    test::WriteFile("files/B.BIN", binary);
    test::WriteFile("secret", "not to be sent");
    // The target is read from the link's own folder, so ../secret is the file beside files,
    // outside what may be sent.
    std::filesystem::create_symlink("../secret", "files/LINK");
    std::filesystem::create_directory("files/SUB");
    test::WriteFile("files/.hidden", "x");
    setup.filesDir = "files";
    setup.uploadsDir = "uploads";
    setup.usersPath = "users";
    // An empty string means that the user was added. This is an EXPECT because an ASSERT returns
    // from its function, which a constructor does not allow.
    EXPECT_EQ(AddUser("users", "ann", "secret1"), "");
  }

  void AddPage(const std::string& name, std::string_view text) {
    Page page;
    page.name = name;
    PageError error;
    ASSERT_TRUE(ParsePage(text, page, error)) << name << ":" << error.line << ": " << error.message;
    setup.pages[name] = page;
  }

  // Starts a session on the pages given so far; what it sent is in out.
  Session& Start() {
    session = std::make_unique<Session>(setup, figures,
                                        [this](const std::string& s) { log.push_back(s); });
    session->Start(now);
    Take();
    return *session;
  }
  void Give(std::string_view data) {
    session->Input(data, now);
    Take();
  }
  // Takes what the session sent, answering its login checks as the server's worker would.
  void Take() {
    // At most one check is answered per call. What was sent before it goes to out first, ahead of
    // what the answer lets the page show.
    if (const auto check = session->TakeLoginCheck()) {
      out += session->Output();
      session->Output().clear();
      session->LoginChecked(CheckLogin(setup.usersPath, check->user, check->Password()), now);
    }
    // Output can come in parts, so the session is pumped after each part is taken. The bound keeps
    // a session that never falls quiet from hanging the test.
    for (int i = 0; i < 1000 && !session->Output().empty(); ++i) {
      out += session->Output();
      session->Output().clear();
      session->Pump(now);
    }
  }
  bool Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
  }

  // Declared first, so that the scratch directory is there before the figures are opened by a
  // relative name, and outlives the members that use it.
  test::ScratchDirectory dir;
  HostSetup setup;
  FigureBook figures{"figures", DayNumber(std::time(nullptr))};
  std::unique_ptr<Session> session;
  std::vector<std::string> log;
  std::string out;
  double now = 100;
};

TEST_F(SessionTest, LoginRepliesAreCheckedAgainstTheUsersFile) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    const char* logged;
    const char* user;
  };
  // A full reply is 15 bytes: the start byte, 5 for the user, 8 for the password and the sum.
  // Cutting at 7 splits it after the first letter of the password. Keeping 14 and adding !
  // replaces just the sum: the field bytes add up to 1108, whose low byte is 84, while ! is 33. An
  // accepted user keeps the letters that were sent, capitals or not.
  const std::vector<Case> cases = {
      {"no directory entry", {Reply("", "")}, "login none", "guest"},
      {"a full entry", {Reply("ann  ", "secret1 ")}, "login ann accepted", "ann"},
      {"user number in other letters", {Reply("ANN  ", "secret1 ")}, "login ANN accepted", "ANN"},
      {"both in capitals, as the directory sends them",
       {Reply("ANN  ", "SECRET1 ")},
       "login ANN accepted",
       "ANN"},
      {"in two pieces",
       {Reply("ann  ", "secret1 ").substr(0, 7), Reply("ann  ", "secret1 ").substr(7)},
       "login ann accepted",
       "ann"},
      {"wrong password", {Reply("ann  ", "secret2 ")}, "login ann refused", "guest"},
      {"unknown user", {Reply("bob  ", "secret1 ")}, "login bob refused", "guest"},
      {"blank fields", {Reply("     ", "        ")}, "login none", "guest"},
      {"checksum wrong",
       {Reply("ann  ", "secret1 ").substr(0, 14) + "!"},
       "login garbled",
       "guest"},
      {"typing before the reply", {"abc" + Reply("", "")}, "login none", "guest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setup.pages.clear();
    AddPage("welcome", "login\ntext \"<{user}> {login}\"");
    log.clear();
    out.clear();
    Start();
    EXPECT_EQ(out, "\xf8");
    for (const std::string& piece : c.pieces) Give(piece);
    EXPECT_TRUE(Logged(c.logged)) << (log.empty() ? "" : log.back());
    EXPECT_EQ(session->User(), c.user);
    EXPECT_NE(out.find(std::string("<") + c.user + ">"), std::string::npos) << out;
  }
}

// The hash is the server's to run: the session asks once, shows nothing more until the answer,
// and the caller has answered the host as soon as the reply came.
TEST_F(SessionTest, ALoginWaitsForItsCheck) {
  AddPage("welcome", "login\ntext \"{login}\"");
  // Built without Start, since Take would answer the check at once and the waiting could not be
  // seen.
  session = std::make_unique<Session>(setup, figures, [](const std::string&) {});
  session->Start(now);
  EXPECT_FALSE(session->Answered());
  session->Input(Reply("ann  ", "secret1 "), now);
  EXPECT_TRUE(session->Answered());
  const auto check = session->TakeLoginCheck();
  ASSERT_TRUE(check.has_value());
  EXPECT_EQ(check->user, "ann");
  EXPECT_EQ(check->Password(), "secret1");
  EXPECT_FALSE(session->TakeLoginCheck().has_value());
  // Neither time nor a pump may move the page on while the check is out. The request byte stands
  // in both comparisons below because this test never clears the output.
  session->Tick(now + 100);
  session->Pump(now + 100);
  EXPECT_EQ(session->Output(), "\xf8");
  session->LoginChecked(true, now);
  EXPECT_EQ(session->Output(), "\xf8Your login was checked: welcome back, ann.\r\n");
  EXPECT_EQ(session->User(), "ann");
}

TEST_F(SessionTest, ATerminalThatNeverRepliesGetsAGuestSessionInTime) {
  AddPage("welcome", "login\ntext \"{login}\"");
  Start();
  session->Tick(now + LoginReplySeconds - 0.5);
  EXPECT_EQ(out, "\xf8");
  session->Tick(now + LoginReplySeconds);
  Take();
  EXPECT_NE(out.find("guest"), std::string::npos);
  EXPECT_TRUE(Logged("no login reply"));
  EXPECT_FALSE(session->Answered());  // a guest, but one that has said nothing
}

TEST_F(SessionTest, AnswersAndChoicesComeBackIntoThePage) {
  AddPage("welcome",
          "ask Y \"Sure?\"\ntext \"[{reply}]\"\nlist 50 1 \"Pick\"\nitem \"a\"\nchoose\n"
          "text \"<{reply}>\"\nlist 50 1 \"Again\"\nitem \"b\"\nchoose\ntext \"({reply})\"\n"
          "stats \"x\"\ntext \"closed\"");
  Start();
  EXPECT_EQ(out, YesNo('Y', "Sure?"));
  // Typed ahead in one piece: each wait takes only its own reply.
  Give("N12\rQ");
  // N answers the question without a CR, 12 runs up to its CR, and Q ends the second choice by
  // itself. Nothing is left over for the stats panel, which therefore still waits.
  EXPECT_NE(out.find("[N]\r\n"), std::string::npos);
  EXPECT_NE(out.find("<12>\r\n"), std::string::npos);
  EXPECT_NE(out.find("(Q)\r\n"), std::string::npos);
  EXPECT_EQ(out.find("closed"), std::string::npos);  // the panel waits for its CR
  // This call is counted: one call in all, one today, one day online.
  std::array<int32_t, 20> counters{};
  counters[0] = counters[1] = counters[10] = 1;
  EXPECT_NE(out.find(Sysinfo(counters, "x", "")), std::string::npos);
  Give("\r");
  EXPECT_NE(out.find("closed"), std::string::npos);
}

TEST_F(SessionTest, KeysChoosePagesCursorKeysDoNot) {
  AddPage("welcome", "text \"w\"\non m goto menu\non enter goto other");
  AddPage("menu", "text \"the menu\"");
  AddPage("other", "text \"other\"");
  Start();
  Give("\x1b[Mx");  // ESC [ M is a cursor key, not an M; x is bound to nothing
  EXPECT_EQ(out.find("the menu"), std::string::npos);
  Give("m");
  EXPECT_NE(out.find("the menu"), std::string::npos);
  EXPECT_TRUE(Logged("page menu"));
}

TEST_F(SessionTest, OnlyPlainFilesOfTheFolderAreOfferedAndSent) {
  AddPage("welcome", "choose-file \"Files\"\ndownload\ntext \"end\"");
  Start();
  // Not the symbolic link, the folder or the hidden file.
  EXPECT_EQ(out, NewListBox(100, 1, "Files") + AddListBox("A.TXT") + AddListBox("B.BIN") +
                     SelectListBox());
  out.clear();
  // Offered files are numbered from 1, so 2 is B.BIN, and the download that names no file takes
  // that choice.
  Give("2\r");
  const std::string binary = test::ReadFile("files/B.BIN");
  std::string expected = Vhdr(2500, InbandBlockLength, "B.BIN");
  for (size_t at = 0; at < binary.size(); at += InbandBlockLength)
    expected += Vdata(std::string_view(binary).substr(at, InbandBlockLength), InbandBlockLength);
  EXPECT_EQ(out, expected + "end\r\n");
  EXPECT_EQ(figures.Current().downloads, 1);

  // A number beyond the list, or the Quit button, chooses nothing.
  for (const char* reply : {"3\r", "Q", "0\r"}) {
    out.clear();
    // A new session puts the page back at its list box. Clearing again afterwards drops the list
    // box's bytes, so out holds just what follows the reply.
    Start();
    out.clear();
    Give(reply);
    EXPECT_EQ(out, "No file was chosen.\r\nend\r\n") << reply;
  }
}

TEST_F(SessionTest, NamesThatLeaveTheFolderAreRefused) {
  for (const char* name : {"../secret", "LINK", "SUB", ".hidden", "/etc/passwd", "MISSING"}) {
    setup.pages.clear();
    // Each name is tried by both ways of sending, hence the message twice. A missing file gets the
    // same words as one out of reach, so the answer does not tell them apart.
    AddPage("welcome", std::string("download ") + name + "\nzmodem-send " + name);
    out.clear();
    Start();
    EXPECT_EQ(out, "That file is not here.\r\nThat file is not here.\r\n") << name;
    EXPECT_FALSE(session->TakeChild().has_value()) << name;
  }
}

TEST_F(SessionTest, ZmodemRunsTheProgramWithFixedArgumentsAndGoesOn) {
  AddPage("welcome",
          "zmodem-send A.TXT\ntext \"sent {reply}\"\nzmodem-receive\ntext \"got {reply}\"");
  Start();
  ASSERT_TRUE(session->InChild());
  const auto send = session->TakeChild();
  ASSERT_TRUE(send.has_value());
  // The -- ends the options, so a file name that starts with a dash cannot be taken for one. The
  // name is bare because the program runs in the files folder.
  EXPECT_EQ(send->argv, (std::vector<std::string>{"sz", "--binary", "--quiet", "--", "A.TXT"}));
  EXPECT_EQ(send->workDir, "files");
  // The next screen waits until the caller's end of the transfer is done with the line; what
  // comes meanwhile is not a key.
  session->ChildEnded(true, now);
  session->Input("x", now);
  session->Tick(now + AfterTransferSeconds / 2);
  Take();
  EXPECT_EQ(out.find("sent done"), std::string::npos);
  session->Tick(now + AfterTransferSeconds);
  Take();
  EXPECT_NE(out.find("sent done"), std::string::npos);
  const auto receive = session->TakeChild();
  ASSERT_TRUE(receive.has_value());
  EXPECT_EQ(receive->argv[0], "rz");
  EXPECT_EQ(receive->workDir, "uploads");
  // What the server has to say of the upload is in the reply the page shows.
  session->ExplainTransfer("2 files past this host's limits");
  session->ExplainTransfer("1 odd name");
  session->ChildEnded(false, now);
  session->Tick(now + AfterTransferSeconds);
  Take();
  EXPECT_NE(out.find("got failed, 2 files past this host's limits; 1 odd name\r\n"),
            std::string::npos);
  // The send that ended well counts as a download; the receive that failed is not counted as an
  // upload.
  EXPECT_EQ(figures.Current().downloads, 1);
  EXPECT_EQ(figures.Current().uploads, 0);
}

TEST_F(SessionTest, PagesThatOnlyLeadToOneAnotherEndTheCall) {
  AddPage("welcome", "goto other");
  AddPage("other", "goto welcome");
  // If the session did not stop by itself, the two pages would lead to each other for ever and
  // Start would not return.
  Session& s = Start();
  EXPECT_TRUE(s.HangUpWanted());
  EXPECT_TRUE(Logged("the pages lead round in a circle without showing anything: hung up"));
}

TEST_F(SessionTest, GoodbyeHangsUpOnceEverythingIsSent) {
  AddPage("welcome", "text \"bye\"\ngoodbye\ntext \"never\"");
  Session& s = Start();
  EXPECT_EQ(out, "bye\r\n");
  EXPECT_TRUE(s.HangUpWanted());
}

TEST(Figures, CountTodayAndInTotalAndSurviveARestart) {
  test::ScratchDirectory dir;
  {
    // The inner block ends the first book's life, so the second can know these figures only from
    // the file.
    FigureBook book("figures", 100);
    book.Add(FigureBook::Count::Call, 100);
    book.Add(FigureBook::Count::Upload, 100);
    book.Add(FigureBook::Count::Call, 102);
  }
  FigureBook again("figures", 102);
  // Both calls are in the total, but only the one on day 102 is today's, and the upload of day 100
  // is in its total alone. Day 101 had no call and still counts as a day online.
  const auto c = again.Counters(102);
  EXPECT_EQ(c[0], 2);   // calls
  EXPECT_EQ(c[1], 1);   // today
  EXPECT_EQ(c[13], 1);  // uploads
  EXPECT_EQ(c[14], 0);  // not today
  EXPECT_EQ(c[10], 3);  // days online: 100, 101 and 102
  // A damaged file starts afresh.
  test::WriteFile("figures", "first-day banana\n");
  // The count of days begins again at the day given, so day 50 is the first.
  EXPECT_EQ(FigureBook("figures", 50).Counters(50)[10], 1);
}

}  // namespace
}  // namespace kota::host
