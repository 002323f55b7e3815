// The kota-icons tool and the default icon library the build makes with it.
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display/Palette.h"
#include "protocol/IconRecord.h"
#include "protocol/Icons.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/PngFile.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

const fs::path Tool = fs::path(KOTA_BINARY_DIR) / "tools" / "kota-icons";

struct Rgba {
  uint8_t r, g, b, a;
};

void WritePng(const fs::path& path, int width, int height, const std::vector<Rgba>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

int RunTool(const std::string& arguments, std::string* output = nullptr) {
  const std::string command = Tool.string() + " " + arguments + " >tool.out 2>&1";
  const int status = std::system(command.c_str());
  if (output != nullptr) {
    std::ifstream in("tool.out");
    *output = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return status;
}

class IconsToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(Tool)) GTEST_SKIP() << "kota-icons is not built";
  }
  ScratchDirectory dir;
};

TEST_F(IconsToolTest, BuildsListsAndExtracts) {
  // Colours near the default ones, and a transparent corner that becomes black.
  std::vector<Rgba> pixels(48 * 48, Rgba{250, 250, 250, 255});  // near white (15)
  pixels[0] = {0, 0, 0, 0};
  pixels[1] = {170, 0, 0, 255};     // red (4)
  pixels[2] = {90, 90, 240, 255};   // near light blue (9)
  pixels[3] = {255, 255, 80, 128};  // half-transparent yellow: darker, brown (6)
  fs::create_directory("art");
  WritePng("art/mailbox with flag.png", 48, 48, pixels);
  WritePng("art/b.PNG", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 170, 0, 255}));
  std::ofstream("art/notes.txt") << "not an image";

  ASSERT_EQ(RunTool("build lib.kot art"), 0);
  EXPECT_EQ(fs::file_size("lib.kot"), 2u * icon::RecordBytes);
  std::string listing;
  ASSERT_EQ(RunTool("list lib.kot", &listing), 0);
  EXPECT_NE(listing.find("B             48 x 48"), std::string::npos) << listing;
  EXPECT_NE(listing.find("MAILBOX WITH  48 x 48"), std::string::npos) << listing;

  // The terminal finds the icon by the name the tool gave it.
  fs::rename("lib.kot", IconLibraryFileName);
  std::array<uint8_t, icon::ImageBytes> image{};
  ASSERT_TRUE(FindLibraryIcon("MAILBOX WITH", image));
  std::array<uint8_t, 48> row{};
  icon::DecodeImageRow(image, 0, row);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 4);
  EXPECT_EQ(row[2], 9);
  EXPECT_EQ(row[3], 6);
  EXPECT_EQ(row[4], 15);

  ASSERT_EQ(RunTool(std::string("extract ") + IconLibraryFileName + " \"mailbox with\" out.png"),
            0);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = ReadPngRgb("out.png", width, height);
  ASSERT_EQ(width, 48);
  ASSERT_EQ(height, 48);
  const auto& red = platform::DefaultPaletteTable[4];
  EXPECT_EQ(rgb[3], platform::Expand6(red.red));
  EXPECT_EQ(rgb[4], platform::Expand6(red.green));
  EXPECT_EQ(rgb[0], 0);
}

TEST_F(IconsToolTest, RefusesWhatCannotBecomeAnIcon) {
  WritePng("small.png", 32, 32, std::vector<Rgba>(32 * 32, Rgba{0, 0, 0, 255}));
  WritePng("a.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 0, 255}));
  fs::create_directory("other");
  fs::copy_file("a.png", "other/A.png");
  std::ofstream("lib.kot") << "old";
  std::string message;
  EXPECT_NE(RunTool("build lib.kot small.png", &message), 0);
  EXPECT_NE(message.find("not 48 x 48"), std::string::npos) << message;
  EXPECT_NE(RunTool("build lib.kot a.png other/A.png", &message), 0);
  EXPECT_NE(message.find("a second icon named A"), std::string::npos) << message;
  EXPECT_NE(RunTool("build lib.kot missing.png"), 0);
  // A failed build leaves the old library.
  std::ifstream in("lib.kot");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  EXPECT_NE(RunTool("extract lib.kot NOSUCH x.png"), 0);
}

TEST(DefaultIconLibraryTest, HoldsTheShippedIconsInFull) {
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  std::ifstream in(library, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(bytes.size() % icon::RecordBytes, 0u);
  const size_t count = bytes.size() / icon::RecordBytes;
  EXPECT_GE(count, 10u);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + i * icon::RecordBytes);
    const icon::RecordView view(record, icon::RecordBytes);
    const std::string name(icon::RecordName(view));
    EXPECT_FALSE(name.empty());
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    const icon::ImageSize size = icon::ImageBlockSize(icon::RecordImage(view));
    EXPECT_EQ(size.width, 48) << name;
    EXPECT_EQ(size.rows, 48) << name;
    names.push_back(name);
  }
  for (const char* expected : {"HOME", "MAIL", "FILES", "DOWNLOAD", "UPLOAD", "HELP", "LOGOFF"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

}  // namespace
}  // namespace kota::test
