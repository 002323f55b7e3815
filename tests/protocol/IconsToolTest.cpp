// The kota-icons tool and the default icon library the build makes with it.
#include <png.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "core/IconRecord.h"
#include "platform/display/Palette.h"
#include "protocol/Icons.h"
#include "tests/protocol/ProtocolFixture.h"
#include "tests/support/PngFile.h"
#include "tests/support/RunCommand.h"

namespace kota::test {
namespace {

namespace fs = std::filesystem;

// The tool is run as a separate program from the build directory, so the tests see only what a
// user would: exit status, the two output streams and the files left behind.
const fs::path Tool = fs::path(KOTA_BINARY_DIR) / "tools" / "kota-icons";

// Four single bytes in this order, with no padding, are one pixel of PNG_FORMAT_RGBA, so a vector
// of these can go to libpng as it stands.
struct Rgba {
  uint8_t r, g, b, a;
};

// Writes through libpng's simplified API. The row stride of 0 means tightly packed rows, so pixels
// must hold width * height entries. A failed assertion here marks the test as failed but returns
// only from this helper, not from the test that called it.
void WritePng(const fs::path& path, int width, int height, const std::vector<Rgba>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr), 0);
}

// The arguments are one string put on a command line, so a caller must quote a file or icon name
// that contains spaces itself.
CommandOutcome RunIcons(const std::string& arguments) {
  return RunCommand(Tool.string() + " " + arguments);
}

// For tests that need only the status and some text from either stream: listings and error
// messages are both looked for in this one output. Tests that must tell the streams apart use
// RunIcons.
int RunTool(const std::string& arguments, std::string* output = nullptr) {
  const CommandOutcome o = RunIcons(arguments);
  if (output != nullptr) *output = o.output;
  return o.status;
}

// The colour numbers of the first icon in a library, row by row.
std::vector<uint8_t> FirstIcon(const fs::path& library) {
  // A file too short for one record gives an empty vector, so callers assert the size before they
  // index into it. Row y is decoded into the 48 entries from y * 48.
  const std::string bytes = ReadFile(library);
  if (bytes.size() < icon::RecordBytes) return {};
  const icon::RecordView record(reinterpret_cast<const uint8_t*>(bytes.data()), icon::RecordBytes);
  std::vector<uint8_t> pixels(48 * 48);
  for (int y = 0; y < 48; ++y)
    icon::DecodeImageRow(icon::RecordImage(record), y,
                         std::span<uint8_t>(pixels).subspan(static_cast<size_t>(y) * 48, 48));
  return pixels;
}

class IconsToolTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp keeps the test body from running, so a build without the tool reports
  // skipped tests, not failed ones.
  void SetUp() override {
    if (!fs::exists(Tool)) GTEST_SKIP() << "kota-icons is not built";
  }
  // Constructed with the fixture, before SetUp, and destroyed after the test. The tests and the
  // tool name their files by the same relative paths, so both must run in the same directory.
  ScratchDirectory dir;
};

// Follows one picture the whole way: directory to library, library to listing, lookup by the
// terminal's own code, and back to a PNG. Pixels are checked at both ends, so a fault in either
// direction shows.
TEST_F(IconsToolTest, BuildsListsAndExtracts) {
  // Colours near the default ones, and a transparent corner that becomes black.
  std::vector<Rgba> pixels(48 * 48, Rgba{250, 250, 250, 255});  // near white (15)
  pixels[0] = {0, 0, 0, 0};
  pixels[1] = {170, 0, 0, 255};     // red (4)
  pixels[2] = {90, 90, 240, 255};   // near light blue (9)
  // Scaled by its alpha of 128 in 255, the yellow is about 128, 128, 40, dark enough to land on 6
  // and not on a bright yellow.
  pixels[3] = {255, 255, 80, 128};  // half-transparent yellow: darker, brown (6)
  fs::create_directory("art");
  WritePng("art/mailbox with flag.png", 48, 48, pixels);
  // The upper-case extension must be recognised too: this file has to turn up as the icon B.
  WritePng("art/b.PNG", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 170, 0, 255}));
  std::ofstream("art/notes.txt") << "not an image";

  ASSERT_EQ(RunTool("build lib.kot art"), 0);
  // Three files are in the directory but only two records come out, because the text file is
  // passed over without failing the build.
  EXPECT_EQ(fs::file_size("lib.kot"), 2u * icon::RecordBytes);
  std::string listing;
  ASSERT_EQ(RunTool("list lib.kot", &listing), 0);
  EXPECT_NE(listing.find("B             48 x 48"), std::string::npos) << listing;
  // The name comes from the file name without its extension, upper-cased and cut to 12 characters:
  // "mailbox with flag" becomes "MAILBOX WITH" (7 + 1 + 4).
  EXPECT_NE(listing.find("MAILBOX WITH  48 x 48"), std::string::npos) << listing;

  // The terminal finds the icon by the name the tool gave it.
  fs::rename("lib.kot", IconLibraryFileName);
  std::array<uint8_t, icon::ImageBytes> image{};
  // The lookup is given no path, which is why the library had to be renamed to the terminal's own
  // file name first.
  ASSERT_TRUE(FindLibraryIcon("MAILBOX WITH", image));
  std::array<uint8_t, 48> row{};
  icon::DecodeImageRow(image, 0, row);
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 4);
  EXPECT_EQ(row[2], 9);
  EXPECT_EQ(row[3], 6);
  EXPECT_EQ(row[4], 15);

  // The name is given in lower case although the library holds it in upper case, so extract must
  // match without regard to case.
  ASSERT_EQ(RunTool(std::string("extract ") + IconLibraryFileName + " \"mailbox with\" out.png"),
            0);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = ReadPngRgb("out.png", width, height);
  ASSERT_EQ(width, 48);
  ASSERT_EQ(height, 48);
  const auto& red = platform::DefaultPaletteTable[4];
  // The PNG is read as three bytes a pixel, so index 3 is the red and index 4 the green of pixel
  // 1, which was mapped to colour 4. Expected values come from the palette, since extraction can
  // give back only palette colours and not the source's own.
  EXPECT_EQ(rgb[3], platform::Expand6(red.red));
  EXPECT_EQ(rgb[4], platform::Expand6(red.green));
  // Pixel 0 was fully transparent; the library keeps no transparency, so it comes back as black.
  EXPECT_EQ(rgb[0], 0);
}

TEST_F(IconsToolTest, RefusesWhatCannotBecomeAnIcon) {
  WritePng("small.png", 32, 32, std::vector<Rgba>(32 * 32, Rgba{0, 0, 0, 255}));
  WritePng("a.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 0, 255}));
  fs::create_directory("other");
  // The two files differ in directory and in letter case, yet both give the icon name A, so the
  // clash appears only after the names are upper-cased.
  fs::copy_file("a.png", "other/A.png");
  // Stands in for a library the user already has; the check after the failed builds needs contents
  // it can recognise.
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

// Status 2 means the command line itself is wrong, status 1 that a file it names cannot be used.
// The two must stay distinct for scripts that call the tool.
TEST_F(IconsToolTest, CommandLinesItCannotFollowAreRefusedWithTheReason) {
  WritePng("a.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 0, 255}));
  ASSERT_EQ(mkfifo("pipe.kot", 0600), 0);
  const struct {
    const char* arguments;
    int status;
    const char* err;
  } cases[] = {
      {"", 2, "kota-icons: no command given\nusage:"},
      {"frobnicate lib.kot", 2, "unknown command frobnicate"},
      {"list", 2, "wrong number of arguments for list"},
      {"list a.kot b.kot", 2, "wrong number of arguments for list"},
      {"build lib.kot", 2, "wrong number of arguments for build"},
      {"extract lib.kot NAME", 2, "wrong number of arguments for extract"},
      {"--dither list lib.kot", 2, "--dither goes with build"},
      {"build --frobnicate lib.kot a.png", 2, "unknown option --frobnicate"},
      {"list missing.kot", 1, "cannot read missing.kot: No such file or directory"},
      {"list .", 1, "cannot read .: is a directory"},
      // A named pipe is refused before it is opened, so nothing waits for a writer.
      {"list pipe.kot", 1, "cannot read pipe.kot: is not a regular file"},
      {"extract pipe.kot A a.png", 1, "cannot read pipe.kot: is not a regular file"},
      {"build lib.kot pipe.kot", 1, "pipe.kot: is not a regular file"},
      {"build lib.kot missing.png", 1, "missing.png: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome o = RunIcons(c.arguments);
    EXPECT_EQ(o.status, c.status) << o.output;
    // Refusals go to the error stream alone, so a listing redirected to a file never picks up a
    // message.
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(c.err), std::string::npos) << o.err;
  }
  // The refused builds in the table name lib.kot as their target, and a refusal must not leave
  // even an empty file there.
  EXPECT_FALSE(fs::exists("lib.kot"));
  // "--" ends the options, for an image whose name begins with a dash.
  fs::copy_file("a.png", "-b.png");
  EXPECT_EQ(RunTool("build --dither -- lib.kot -b.png"), 0);
}

// Here the output is compared whole, so column widths, the singular "1 icon" and the silent error
// stream are all fixed. A change to the listing's layout must change these strings too.
TEST_F(IconsToolTest, CountsAndTheEmptyLibrary) {
  WritePng("a.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 0, 255}));
  WritePng("b.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 170, 255}));
  const struct {
    const char* arguments;
    const char* out;
  } cases[] = {
      {"build one.kot a.png", "one.kot: 1 icon\n"},
      {"list one.kot", "   1  A             48 x 48\none.kot: 1 icon\n"},
      {"build two.kot a.png b.png", "two.kot: 2 icons\n"},
      {"list two.kot",
       "   1  A             48 x 48\n   2  B             48 x 48\ntwo.kot: 2 icons\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandOutcome o = RunIcons(c.arguments);
    EXPECT_EQ(o.status, 0) << o.output;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.err, "");
  }
  // Zero bytes are zero whole records, so an empty file counts as a valid library: status 0 and a
  // sentence of its own, unlike the damaged files in the next test.
  WriteFile("empty.kot", "");
  const CommandOutcome o = RunIcons("list empty.kot");
  EXPECT_EQ(o.status, 0) << o.output;
  EXPECT_EQ(o.out, "empty.kot is empty: it holds no icons\n");
}

// A damaged library is listed as far as it goes, with nothing of the file shown raw, and the
// listing fails.
TEST_F(IconsToolTest, ADamagedLibraryIsListedEscapedAndFails) {
  WritePng("good.png", 48, 48, std::vector<Rgba>(48 * 48, Rgba{0, 0, 0, 255}));
  ASSERT_EQ(RunTool("build good.kot good.png"), 0);
  const std::string good = ReadFile("good.kot");
  std::string hostile = good;
  // Terminal codes in the name.
  const std::string name =
      "\x1b[2J\x07\\ok\xff\x01"
      "ZZ";
  // The replacement must be exactly as long as the name field. One byte more or less would shift
  // the rest of the record and damage more than the name.
  ASSERT_EQ(name.size(), static_cast<size_t>(icon::NameLength));
  hostile.replace(0, name.size(), name);
  std::string cut = good;
  cut[icon::NameLength + 2] = 88;  // the image says 88 rows, 40 more than its block holds
  const std::string tail = "\x1b]0;owned\x07";
  // Three whole records and 10 stray bytes: 3 * 1512 + 10 = 4546. The good record comes first, so
  // the test can show that damage further on does not spoil its line.
  WriteFile("damaged.kot", good + hostile + cut + tail);

  const CommandOutcome o = RunIcons("list damaged.kot");
  EXPECT_EQ(o.status, 1) << o.output;
  for (const char c : o.output) {
    // The cast matters where char is signed: a byte such as 0xFF would otherwise be negative and
    // fail the comparison with 32 for the wrong reason.
    EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 32 && c != 127))
        << "raw byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in " << o.output;
  }
  EXPECT_NE(o.out.find("   1  GOOD          48 x 48\n"), std::string::npos) << o.out;
  // A backslash in the name is itself doubled, so it cannot be mistaken for the start of an escape
  // such as \x07.
  EXPECT_NE(o.out.find("   2  \\x1B[2J\\x07\\\\ok\\xFF\\x01ZZ  48 x 48  (damaged: the name is not "
                       "plain printable text)"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("   3  GOOD          48 x 88  (damaged: rows of the image are missing)"),
            std::string::npos)
      << o.out;
  // Records with a bad name or a bad row count are counted together, and the leftover bytes are
  // reported apart from them.
  EXPECT_NE(o.err.find("kota-icons: damaged.kot is not a whole icon library: 2 records are "
                       "damaged, and the last 10 bytes are not a whole record of 1512 bytes"),
            std::string::npos)
      << o.err;

  // A file that is no library at all says so too.
  WriteFile("notes.kot", "\x1b[31mjust text\n");
  // The text is 15 bytes, less than one record, so there are no records to list. The count still
  // goes to standard output, but unlike an empty file this one fails.
  const CommandOutcome notes = RunIcons("list notes.kot");
  EXPECT_EQ(notes.status, 1);
  EXPECT_EQ(notes.out, "notes.kot: 0 icons\n");
  EXPECT_NE(notes.err.find("not a whole icon library: the last 15 bytes are not a whole record"),
            std::string::npos)
      << notes.err;
}

TEST_F(IconsToolTest, APngThatCannotBeReadIsNamedWithTheReason) {
  std::vector<Rgba> noise(48 * 48);
  // The casts wrap the products at 256, which gives varied pixels. A flat picture would compress
  // to very little; this one leaves enough image data for a file cut in half to end inside it.
  for (size_t i = 0; i < noise.size(); ++i)
    noise[i] = {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91), 7, 255};
  WritePng("whole.png", 48, 48, noise);
  const std::string png = ReadFile("whole.png");
  std::string badChunk = png;
  // The signature takes 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum 4),
  // so the next chunk starts at 33. Its length fills 33 to 36 and its type begins at 37, where a
  // control byte is no valid letter.
  badChunk[37] = '\x01';  // the type of the chunk after the header
  WriteFile("text.png", "hello");
  WriteFile("half.png", png.substr(0, png.size() / 2));
  WriteFile("chunk.png", badChunk);
  // The 8 signature bytes alone are enough to pass as a PNG, so the reason must be the early end
  // and not "is not a PNG image".
  WriteFile("signature.png", png.substr(0, 8));
  const struct {
    const char* file;
    const char* err;
  } cases[] = {
      {"text.png", "kota-icons: text.png: is not a PNG image\n"},
      {"half.png", "kota-icons: half.png: the file ends before the image does (it is cut short)\n"},
      {"signature.png", "kota-icons: signature.png: the file ends before the image does"},
      {"chunk.png", "kota-icons: chunk.png: it is damaged (libpng: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CommandOutcome o = RunIcons(std::string("build lib.kot ") + c.file);
    EXPECT_EQ(o.status, 1) << o.output;
    // Only the start is compared, because the text in brackets after "libpng: " is the library's
    // own wording.
    EXPECT_TRUE(o.err.starts_with(c.err)) << o.err;
  }
  EXPECT_FALSE(fs::exists("lib.kot"));
  // The undamaged source of the broken files builds, so the refusals above come from the damage
  // and not from the picture.
  EXPECT_EQ(RunTool("build lib.kot whole.png"), 0);
}

TEST_F(IconsToolTest, ANameCutToTwelveCharactersSaysSo) {
  const std::vector<Rgba> black(48 * 48, Rgba{0, 0, 0, 255});
  WritePng("long name with spaces.png", 48, 48, black);
  // "twelve chars" is exactly 12 characters long and marks the limit: it fits, so nothing is said
  // about it.
  WritePng("twelve chars.png", 48, 48, black);
  const CommandOutcome o =
      RunIcons("build lib.kot \"long name with spaces.png\" \"twelve chars.png\"");
  EXPECT_EQ(o.status, 0) << o.output;
  // Comparing the whole error stream also proves that the second file caused no message. A cut
  // name is only a notice; the build still succeeds.
  EXPECT_EQ(o.err,
            "kota-icons: long name with spaces.png: the name is cut to 12 characters: "
            "\"LONG NAME WI\"\n");
  EXPECT_NE(RunIcons("list lib.kot").out.find("LONG NAME WI  48 x 48"), std::string::npos);
}

// A gradient that lies wholly nearest to one default colour is one flat colour when mapped
// plainly; dithered, it is drawn with several and keeps its light and dark ends. Transparent
// parts stay black either way.
TEST_F(IconsToolTest, DitheringKeepsAGradientThatPlainMappingFlattens) {
  std::vector<Rgba> ramp(48 * 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 48; ++x) {
      // Multiplying before dividing keeps the steps: x = 16 gives 73 and x = 32 gives 97. The
      // range stays above 42, halfway from black to the dark grey of 85, and below 127, halfway on
      // to a light grey of 170.
      const auto grey = static_cast<uint8_t>(50 + x * 70 / 47);  // 50 to 120: dark grey is nearest
      ramp[static_cast<size_t>(y * 48 + x)] = {grey, grey, grey,
                                               static_cast<uint8_t>(x == 0 ? 0 : 255)};
    }
  }
  WritePng("ramp.png", 48, 48, ramp);
  ASSERT_EQ(RunTool("build plain.kot ramp.png"), 0);
  ASSERT_EQ(RunTool("build --dither dithered.kot ramp.png"), 0);

  const std::vector<uint8_t> plain = FirstIcon("plain.kot");
  const std::vector<uint8_t> dithered = FirstIcon("dithered.kot");
  ASSERT_EQ(plain.size(), 48u * 48u);
  ASSERT_EQ(dithered.size(), 48u * 48u);
  std::set<uint8_t> plainColours, ditheredColours;
  // The mean grey of the left and the right third of the dithered picture.
  long left = 0, right = 0;
  for (int y = 0; y < 48; ++y) {
    // Column 0 is the transparent one. It must stay black even with dithering, so no error carried
    // from neighbouring pixels may light it up.
    EXPECT_EQ(plain[static_cast<size_t>(y * 48)], 0);
    EXPECT_EQ(dithered[static_cast<size_t>(y * 48)], 0);
    for (int x = 1; x < 48; ++x) {
      const size_t i = static_cast<size_t>(y * 48 + x);
      plainColours.insert(plain[i]);
      ditheredColours.insert(dithered[i]);
      const auto& p = platform::DefaultPaletteTable[dithered[i]];
      // Averaging the three components gives a brightness even if dithering picks a colour that is
      // not grey.
      const int grey =
          (platform::Expand6(p.red) + platform::Expand6(p.green) + platform::Expand6(p.blue)) / 3;
      // Columns 1 to 16 and 32 to 47 are 16 columns each, hence the division by 48 * 16 below. The
      // left third starts at 1 to leave out the transparent column.
      if (x <= 16) left += grey;
      if (x >= 32) right += grey;
    }
  }
  EXPECT_EQ(plainColours, std::set<uint8_t>{8});
  EXPECT_GT(ditheredColours.size(), 2u);
  // The ramp's thirds average about 62 and 108; dark grey alone is 85.
  EXPECT_LT(left / (48 * 16), 75);
  // The limits 75 and 95 lie on either side of 85, so a picture drawn in dark grey alone would
  // fail both.
  EXPECT_GT(right / (48 * 16), 95);
}

// Checks the library the build itself made, not one made here, so it needs neither the tool nor a
// scratch directory.
TEST(DefaultIconLibraryTest, HoldsTheShippedIconsInFull) {
  const fs::path library = fs::path(KOTA_BINARY_DIR) / "icons.kot";
  if (!fs::exists(library)) GTEST_SKIP() << "icons.kot is not built";
  std::ifstream in(library, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // A remainder would mean a record cut short, and the loop below relies on whole records when it
  // steps through the bytes.
  ASSERT_EQ(bytes.size() % icon::RecordBytes, 0u);
  const size_t count = bytes.size() / icon::RecordBytes;
  EXPECT_GE(count, 10u);
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    const auto* record = reinterpret_cast<const uint8_t*>(bytes.data() + i * icon::RecordBytes);
    const icon::RecordView view(record, icon::RecordBytes);
    // The name must come without its padding, since it is compared whole with "HOME" and the
    // others below.
    const std::string name(icon::RecordName(view));
    EXPECT_FALSE(name.empty());
    for (char c : name) EXPECT_FALSE(c >= 'a' && c <= 'z') << name;
    const icon::ImageSize size = icon::ImageBlockSize(icon::RecordImage(view));
    EXPECT_EQ(size.width, 48) << name;
    EXPECT_EQ(size.rows, 48) << name;
    names.push_back(name);
  }
  // Renaming or dropping one of these source pictures fails here, even if the number of icons
  // stays high enough.
  for (const char* expected : {"HOME", "MAIL", "FILES", "DOWNLOAD", "UPLOAD", "HELP", "LOGOFF"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
  }
}

}  // namespace
}  // namespace kota::test
