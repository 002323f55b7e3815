// The user's guide shows the program as it is: every picture in docs/guide.md is made afresh by
// its script in docs/pictures and must match the one in the guide pixel for pixel; and every
// picture kept there is one the scripts make and the guide shows.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/RunCommand.h"
#include "tests/support/ScratchDirectory.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

struct Picture {
  png_uint_32 width = 0, height = 0;
  std::vector<png_byte> rgba;
};

bool ReadPicture(const fs::path& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
}

// Where two pictures first differ, or empty when they are the same.
std::string Difference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return "the sizes differ";
  for (size_t i = 0; i < a.rgba.size(); ++i) {
    if (a.rgba[i] != b.rgba[i]) {
      const size_t pixel = i / 4;
      return "first at pixel (" + std::to_string(pixel % a.width) + ", " +
             std::to_string(pixel / a.width) + ")";
    }
  }
  return {};
}

std::set<std::string> PicturesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".png") names.insert(entry.path().filename().string());
  return names;
}

TEST(Guide, PicturesMatchWhatTheProgramShows) {
  const fs::path docs = fs::path(KOTA_SOURCE_DIR) / "docs";
  std::ifstream in(docs / "guide.md");
  ASSERT_TRUE(in) << "no docs/guide.md";
  const std::string guide(std::istreambuf_iterator<char>(in), {});
  // Every picture the guide shows: the names in its links "](pictures/NAME.png)".
  std::set<std::string> shown;
  constexpr std::string_view Link = "](pictures/";
  for (size_t at = guide.find(Link); at != std::string::npos; at = guide.find(Link, at + 1)) {
    const size_t start = at + Link.size();
    const size_t end = guide.find(')', start);
    if (end != std::string::npos && guide.compare(end - 4, 4, ".png") == 0)
      shown.insert(guide.substr(start, end - start));
  }
  ASSERT_FALSE(shown.empty()) << "the guide shows no picture";

  ScratchDirectory scratch;
  const CommandOutcome made = RunCommand(std::string(KOTA_SOURCE_DIR) + "/scripts/make-docs " +
                                         KOTA_BINARY_DIR + " " + scratch.path().string());
  ASSERT_EQ(made.status, 0) << made.output;

  const std::set<std::string> fresh = PicturesIn(scratch.path());
  const std::set<std::string> kept = PicturesIn(docs / "pictures");
  EXPECT_EQ(kept, fresh) << "docs/pictures keeps pictures the scripts do not make, or lacks some";
  for (const std::string& name : fresh)
    EXPECT_TRUE(shown.contains(name)) << name << " is made but the guide does not show it";
  for (const std::string& name : shown) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fresh.contains(name)) << "no script in docs/pictures makes " << name;
    Picture now, guideOne;
    ASSERT_TRUE(ReadPicture(scratch.path() / name, now));
    ASSERT_TRUE(ReadPicture(docs / "pictures" / name, guideOne)) << "docs/pictures lacks it";
    const std::string difference = Difference(now, guideOne);
    EXPECT_TRUE(difference.empty()) << name << " no longer matches what the program shows, "
                                    << difference << "; run make docs and look at the change";
  }
}

}  // namespace
}  // namespace kota::test
