#include "platform/base/WriteAll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace kota::platform {
namespace {

// More than a pipe holds at once, so the writer waits for its reader and goes on.
TEST(WriteAll, WritesEverythingThroughAPipeAndSaysWhenAWriteFails) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::string data(1 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 / 7);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  });
  EXPECT_TRUE(WriteAll(pipeEnds[1], data));
  close(pipeEnds[1]);
  reader.join();
  close(pipeEnds[0]);
  EXPECT_EQ(got, data);

  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  errno = 0;
  EXPECT_FALSE(WriteAll(full, "x"));
  EXPECT_EQ(errno, ENOSPC);
  close(full);
  EXPECT_FALSE(WriteAll(-1, "x"));
  EXPECT_TRUE(WriteAll(-1, ""));  // nothing to write is written
}

}  // namespace
}  // namespace kota::platform
