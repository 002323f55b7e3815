// The uploads folder's limits without a call: what a transfer left is taken in file by file as
// far as the user's quota, the folder's total and the disk's floor allow, plain names only.
#include "tools/kota-host/Uploads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ScratchDirectory.h"

namespace kota::host {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A transfer's folder holding files of the sizes given.
std::string Staged(Uploads& uploads, const std::vector<std::pair<std::string, size_t>>& files) {
  const std::string staging = uploads.Stage();
  EXPECT_FALSE(staging.empty());
  for (const auto& [name, size] : files)
    test::WriteFile(staging + "/" + name, std::string(size, 'x'));
  return staging;
}

TEST(Uploads, SizesReadWithTheirUnits) {
  struct Case {
    const char* text;
    bool ok;
    uint64_t bytes;
  };
  const Case cases[] = {{"0", true, 0},
                        {"1500", true, 1500},
                        {"100K", true, 102400},
                        {"16m", true, 16 * UploadMiB},
                        {"2G", true, 2048 * UploadMiB},
                        {"", false, 0},
                        {"K", false, 0},
                        {"-1", false, 0},
                        {"1.5M", false, 0},
                        {"12Q", false, 0},
                        {"99999999999999999999G", false, 0}};
  for (const Case& c : cases) {
    uint64_t bytes = 7;
    EXPECT_EQ(ParseSize(c.text, bytes), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes) << c.text;
    }
  }
}

TEST(Uploads, OnlyRegularFilesWithPlainNamesAreTakenIn) {
  test::ScratchDirectory dir;
  Uploads uploads("uploads", {});
  const std::string staging = Staged(uploads, {{"GOOD.TXT", 5},
                                               {"SAME.TXT", 5},
                                               {".hidden", 5},
                                               {"ctl\x01name", 5},
                                               {"tab\tname", 5},
                                               {"back\\slash", 5},
                                               {std::string(65, 'n'), 5}});
  test::WriteFile("uploads/SAME.TXT", "there before");
  fs::create_directory(staging + "/SUB");
  test::WriteFile(staging + "/SUB/INNER", "x");
  fs::create_symlink("/etc/passwd", staging + "/LINK");
  ASSERT_EQ(mkfifo((staging + "/FIFO").c_str(), 0600), 0);
  std::vector<std::string> log;
  const Uploads::Outcome o =
      uploads.Collect(staging, "ann", [&](const std::string& w) { log.push_back(w); });
  EXPECT_EQ(o.kept, 2);
  EXPECT_EQ(o.oddNames, 8);
  EXPECT_EQ(o.overRoom, 0);
  // A name already there is kept beside it, never over it; the transfer's folder is gone.
  EXPECT_EQ(Names("uploads"), (std::vector<std::string>{"GOOD.TXT", "SAME.TXT", "SAME.TXT.1"}));
  EXPECT_EQ(test::ReadFile("uploads/SAME.TXT"), "there before");
  EXPECT_TRUE(fs::exists("/etc/passwd"));
  EXPECT_NE(std::find(log.begin(), log.end(), "upload ctlname not kept: not a plain file name"),
            log.end());
}

TEST(Uploads, EachUserKeepsToItsQuotaAndTheFolderToItsTotal) {
  test::ScratchDirectory dir;
  Uploads uploads("uploads", {1000, 1500, 0});
  const auto quiet = [](const std::string&) {};
  EXPECT_EQ(uploads.RoomFor("ann").bytes, 1000u);
  // Oldest first: the file that would pass the quota is the one left out.
  std::string staging = Staged(uploads, {{"A1", 600}});
  const std::string second = staging + "/A2";
  test::WriteFile(second, std::string(600, 'x'));
  fs::last_write_time(second, fs::last_write_time(second) + std::chrono::seconds(1));
  Uploads::Outcome o = uploads.Collect(staging, "ann", quiet);
  EXPECT_EQ(o.kept, 1);
  EXPECT_EQ(o.overRoom, 1);
  // The same user in other letters has what is left; another user has the folder's rest.
  EXPECT_EQ(uploads.RoomFor("ANN").bytes, 400u);
  EXPECT_EQ(uploads.RoomFor("bob").bytes, 900u);
  o = uploads.Collect(Staged(uploads, {{"B1", 900}}), "bob", quiet);
  EXPECT_EQ(o.kept, 1);
  const Uploads::Room full = uploads.RoomFor("cid");
  EXPECT_EQ(full.bytes, 0u);
  EXPECT_EQ(full.why, "the uploads folder is full");
  EXPECT_EQ(uploads.Collect(Staged(uploads, {{"C1", 1}}), "cid", quiet).overRoom, 1);
  EXPECT_EQ(Names("uploads"), (std::vector<std::string>{"A1", "B1"}));

  // The disk's floor: no room where the disk has less free than it.
  Uploads floored("uploads", {UINT64_MAX, UINT64_MAX, UINT64_MAX / 2});
  EXPECT_EQ(floored.RoomFor("ann").why, "the host's disk is nearly full");
}

TEST(Uploads, WhatAKilledHostLeftIsTakenInAtTheStart) {
  test::ScratchDirectory dir;
  {
    Uploads before("uploads", {});
    Staged(before, {{"HALF", 10}, {".odd", 1}});
  }
  fs::create_directories("uploads/.other");  // not a transfer folder: left alone
  Uploads uploads("uploads", {});
  uploads.Sweep([](const std::string&) {});
  EXPECT_EQ(Names("uploads"), (std::vector<std::string>{".other", "HALF"}));
}

}  // namespace
}  // namespace kota::host
