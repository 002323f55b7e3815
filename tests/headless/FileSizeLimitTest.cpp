// kota-headless under the user's file-size limit (ulimit -f), when the executable has been built:
// a download that reaches the limit is dropped, and the terminal goes on.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/ScratchDirectory.h"

namespace kota::test {
namespace {

const std::string Executable = KOTA_BINARY_DIR "/app/kota-headless";

// Runs the executable on the script in a child process limited to `limit` bytes a file; its exit
// status, or 128 and the signal that ended it.
int RunLimited(const std::string& script, rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    rlimit small{};
    ::getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(125);
    ::execl(Executable.c_str(), Executable.c_str(), "--script", script.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(126);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

TEST(FileSizeLimit, ADownloadPastTheLimitIsDroppedAndTheTerminalGoesOn) {
  if (!std::filesystem::exists(Executable)) GTEST_SKIP() << Executable << " is not built";
  const ScratchDirectory dir;
  // 4096 bytes announced in blocks of 512, under a limit of 2048 a file; then a small file.
  std::string block(512, 'x');
  std::string script = "host \"\\x01\\x24\\x00\\x10\\x00\\x00\\x00\\x02BIG.BIN\\r\"\n";
  for (int i = 0; i < 8; ++i) script += "host \"\\x01\\x25" + block + "\\r\"\n";
  script += "host \"\\x01\\x24\\x03\\x00\\x00\\x00\\x04\\x00NEXT.TXT\\r\\x01\\x25abcd\\r\"\n";
  script += "expect-file NEXT.TXT \"abc\"\n";
  WriteFile("limit.kts", script);
  EXPECT_EQ(RunLimited("limit.kts", 2048), 0);
  EXPECT_EQ(std::filesystem::file_size("BIG.BIN"), 2048u);
  EXPECT_EQ(ReadFile("BIG.BIN"), std::string(2048, 'x'));
  EXPECT_EQ(ReadFile("NEXT.TXT"), "abc");
}

}  // namespace
}  // namespace kota::test
