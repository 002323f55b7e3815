// kota-icons: builds, lists and unpacks icon libraries (icons.kot) for a host's users.
//
//   kota-icons build [--dither] LIBRARY IMAGE.png|DIRECTORY...  a library from 48x48 images
//   kota-icons list LIBRARY                                     the icons a library holds
//   kota-icons extract LIBRARY NAME IMAGE.png                   one icon back to a PNG image
//   kota-icons --help | --version
//
// Each image pixel becomes the nearest of the terminal's 16 default colours (transparent parts
// black); with --dither the difference is spread over the pixels not yet mapped
// (Floyd-Steinberg), so gradients and photographs keep their tones. An icon's name is its file
// name without the extension, in upper case, at most 12 characters. A directory stands for the
// PNG images in it, in name order.
#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/StandardOptions.h"
#include "core/IconRecord.h"
#include "platform/base/Ascii.h"
#include "platform/display/Palette.h"

namespace {

namespace fs = std::filesystem;
using kota::icon::RecordBytes;
using Record = std::array<uint8_t, RecordBytes>;

constexpr int Side = kota::icon::Side;
constexpr int ExitFailed = 1;
constexpr const char* Program = "kota-icons";

constexpr char Usage[] =
    "usage: kota-icons build [--dither] LIBRARY IMAGE.png|DIRECTORY...\n"
    "       kota-icons list LIBRARY\n"
    "       kota-icons extract LIBRARY NAME IMAGE.png\n"
    "       kota-icons --help | --version\n"
    "  --dither  spreads each pixel's difference from its colour over its neighbours, for\n"
    "            gradients and photographs\n";

// Text from a file or a file name, fit to print: control bytes, bytes above 126 and the
// backslash are shown as escapes, so nothing in a damaged file reaches the terminal raw.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (b >= 32 && b < 127) {
      out += c;
    } else {
      out += "\\x";
      out += kota::platform::HexDigit(b >> 4);
      out += kota::platform::HexDigit(b);
    }
  }
  return out;
}

std::string Shown(const fs::path& path) {
  return Escaped(path.native());
}

std::string Count(size_t n) {
  return std::to_string(n) + (n == 1 ? " icon" : " icons");
}

// The default colours as 8-bit RGB.
struct Rgb {
  int r, g, b;
};
std::array<Rgb, kota::platform::DefaultPaletteTable.size()> DefaultColours() {
  std::array<Rgb, kota::platform::DefaultPaletteTable.size()> colours{};
  for (size_t c = 0; c < colours.size(); ++c) {
    const auto& p = kota::platform::DefaultPaletteTable[c];
    colours[c] = {kota::platform::Expand6(p.red), kota::platform::Expand6(p.green),
                  kota::platform::Expand6(p.blue)};
  }
  return colours;
}
const auto Colours = DefaultColours();

// The default colour nearest to an opaque 8-bit colour; ties go to the lower number.
uint8_t NearestColour(Rgb rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int c = 0; c < static_cast<int>(Colours.size()); ++c) {
    const Rgb& p = Colours[static_cast<size_t>(c)];
    const long dr = rgb.r - p.r;
    const long dg = rgb.g - p.g;
    const long db = rgb.b - p.b;
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

// The colour numbers of a side x side RGBA picture. Transparent parts are black, so that the
// icon combines cleanly with the screen; a partly transparent pixel is its colour darkened.
// With dither, each pixel's difference from the colour it gets goes to the pixels not yet
// mapped in the Floyd-Steinberg shares (7/16 right; 3/16, 5/16, 1/16 on the row below); wholly
// transparent pixels stay black and neither take nor pass on a difference.
std::vector<uint8_t> MapColours(const std::vector<png_byte>& rgba, int side, bool dither) {
  constexpr int Shares = 16;
  const size_t width = static_cast<size_t>(side);
  std::vector<uint8_t> colours(width * width);
  // The differences owed to this row and the next, in sixteenths, with a pixel of room at
  // either end.
  std::vector<Rgb> owed(width + 2), owedNext(width + 2);
  auto add = [](Rgb& to, const Rgb& e, int share) {
    to.r += e.r * share;
    to.g += e.g * share;
    to.b += e.b * share;
  };
  for (size_t y = 0; y < width; ++y) {
    std::fill(owedNext.begin(), owedNext.end(), Rgb{});
    for (size_t x = 0; x < width; ++x) {
      const png_byte* p = &rgba[(y * width + x) * 4];
      const int a = p[3];
      if (a == 0) {
        colours[y * width + x] = 0;
        continue;
      }
      Rgb want{p[0] * a / 255, p[1] * a / 255, p[2] * a / 255};
      if (dither) {
        const Rgb& e = owed[x + 1];
        want = {std::clamp(want.r + e.r / Shares, 0, 255),
                std::clamp(want.g + e.g / Shares, 0, 255),
                std::clamp(want.b + e.b / Shares, 0, 255)};
      }
      const uint8_t c = NearestColour(want);
      colours[y * width + x] = c;
      if (!dither) continue;
      const Rgb& got = Colours[c];
      const Rgb e{want.r - got.r, want.g - got.g, want.b - got.b};
      add(owed[x + 2], e, 7);
      add(owedNext[x], e, 3);
      add(owedNext[x + 1], e, 5);
      add(owedNext[x + 2], e, 1);
    }
    std::swap(owed, owedNext);
  }
  return colours;
}

// The name an image's file gives its icon, and whether it had to be cut to fit.
std::string NameFromPath(const fs::path& path, bool& cut) {
  std::string name = path.stem().string();
  cut = name.size() > static_cast<size_t>(kota::icon::NameLength);
  if (cut) name.resize(kota::icon::NameLength);
  for (char& c : name) c = kota::platform::UpperCase(c);
  return name;
}

// A name the host can send in an "icon" packet and the terminal can match.
bool UsableName(std::string_view name) {
  if (name.empty() || name.back() == ' ' || name.front() == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 32 && b < 127;
  });
}

// Anything but a regular file (a directory, a named pipe, a device) is refused before it is
// opened, so that nothing blocks or reads endlessly.
bool RegularFile(const fs::path& path, std::string& error) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (!fs::is_regular_file(status)) {
    error = fs::is_directory(status) ? "is a directory" : "is not a regular file";
    return false;
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Why libpng could not read a file: its own words, unless the file simply ended too soon.
std::string PngFailure(std::FILE* file, const png_image& image) {
  if (std::feof(file) != 0) return "the file ends before the image does (it is cut short)";
  return std::string("it is damaged (libpng: ") + image.message + ")";
}

bool ReadIcon(const fs::path& path, bool dither, std::vector<uint8_t>& colours,
              std::string& error) {
  if (!RegularFile(path, error)) return false;
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  constexpr size_t SignatureBytes = 8;
  png_byte signature[SignatureBytes] = {};
  if (std::fread(signature, 1, SignatureBytes, file.get()) != SignatureBytes ||
      png_sig_cmp(signature, 0, SignatureBytes) != 0) {
    error = "is not a PNG image";
    return false;
  }
  std::rewind(file.get());
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_stdio(&image, file.get()) == 0) {
    error = PngFailure(file.get(), image);
    return false;
  }
  if (image.width != Side || image.height != Side) {
    error = "is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
            " pixels, not 48 x 48";
    png_image_free(&image);
    return false;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> rgba(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    error = PngFailure(file.get(), image);
    return false;
  }
  colours = MapColours(rgba, Side, dither);
  return true;
}

// The whole records of a library and the count of bytes after them.
bool ReadLibrary(const std::string& path, std::vector<Record>& records, size_t& leftover) {
  std::string error;
  if (!RegularFile(path, error)) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", Program, Shown(path).c_str(), error.c_str());
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  Record r{};
  while (in && in.read(reinterpret_cast<char*>(r.data()), RecordBytes)) records.push_back(r);
  leftover = static_cast<size_t>(in.gcount());
  if (!in.eof()) {
    std::fprintf(stderr, "%s: cannot read %s: %s\n", Program, Shown(path).c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

int Build(const std::string& library, const std::vector<std::string>& inputs, bool dither) {
  std::vector<fs::path> images;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(input, ec)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && kota::platform::SameLetters(ext, ".png"))
          found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      images.insert(images.end(), found.begin(), found.end());
    } else {
      images.emplace_back(input);
    }
  }
  if (images.empty()) {
    std::fprintf(stderr, "%s: no images given\n", Program);
    return ExitFailed;
  }

  std::vector<Record> records;
  std::vector<std::string> names;
  for (const fs::path& path : images) {
    bool cut = false;
    const std::string name = NameFromPath(path, cut);
    if (!UsableName(name)) {
      std::fprintf(stderr, "%s: %s: the name \"%s\" is not plain printable text\n", Program,
                   Shown(path).c_str(), Escaped(name).c_str());
      return ExitFailed;
    }
    if (cut) {
      std::fprintf(stderr, "%s: %s: the name is cut to %d characters: \"%s\"\n", Program,
                   Shown(path).c_str(), kota::icon::NameLength, name.c_str());
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      std::fprintf(stderr, "%s: %s: a second icon named %s\n", Program, Shown(path).c_str(),
                   name.c_str());
      return ExitFailed;
    }
    std::vector<uint8_t> colours;
    std::string error;
    if (!ReadIcon(path, dither, colours, error)) {
      std::fprintf(stderr, "%s: %s: %s\n", Program, Shown(path).c_str(), error.c_str());
      return ExitFailed;
    }
    Record r{};
    kota::icon::EncodeRecord(name, Side, Side, colours, r);
    records.push_back(r);
    names.push_back(name);
  }

  // Written beside the library and renamed over it, so a failed build leaves the old one.
  const std::string temporary = library + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const Record& r : records) out.write(reinterpret_cast<const char*>(r.data()), RecordBytes);
    out.flush();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write %s\n", Program, Shown(temporary).c_str());
      std::remove(temporary.c_str());
      return ExitFailed;
    }
  }
  if (std::rename(temporary.c_str(), library.c_str()) != 0) {
    std::fprintf(stderr, "%s: cannot replace %s: %s\n", Program, Shown(library).c_str(),
                 std::strerror(errno));
    std::remove(temporary.c_str());
    return ExitFailed;
  }
  std::printf("%s: %s\n", Shown(library).c_str(), Count(records.size()).c_str());
  return 0;
}

// What is wrong with a record, or nothing.
const char* RecordDamage(const Record& r) {
  if (!UsableName(kota::icon::RecordName(r))) return "the name is not plain printable text";
  const auto size = kota::icon::ImageBlockSize(kota::icon::RecordImage(r));
  if (size.rows == 0) return "the image is empty or does not fit its record";
  if (size.rows < size.height) return "rows of the image are missing";
  return nullptr;
}

// Lists every whole record; a library with a damaged record or bytes that are not a whole
// record is listed as far as it goes and then reported, with a failing exit status.
int List(const std::string& library) {
  std::vector<Record> records;
  size_t leftover = 0;
  if (!ReadLibrary(library, records, leftover)) return ExitFailed;
  if (records.empty() && leftover == 0) {
    std::printf("%s is empty: it holds no icons\n", Shown(library).c_str());
    return 0;
  }
  size_t damaged = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto size = kota::icon::ImageBlockSize(kota::icon::RecordImage(records[i]));
    const char* damage = RecordDamage(records[i]);
    if (damage != nullptr) ++damaged;
    std::printf("%4zu  %-12s  %d x %d%s%s%s\n", i + 1,
                Escaped(kota::icon::RecordName(records[i])).c_str(), size.width, size.height,
                damage != nullptr ? "  (damaged: " : "", damage != nullptr ? damage : "",
                damage != nullptr ? ")" : "");
  }
  std::printf("%s: %s\n", Shown(library).c_str(), Count(records.size()).c_str());
  if (damaged == 0 && leftover == 0) return 0;
  std::string why;
  if (damaged != 0) {
    why = std::to_string(damaged) + (damaged == 1 ? " record is" : " records are") + " damaged";
  }
  if (leftover != 0) {
    if (!why.empty()) why += ", and ";
    why += "the last " + std::to_string(leftover) + (leftover == 1 ? " byte is" : " bytes are") +
           " not a whole record of " + std::to_string(RecordBytes) + " bytes";
  }
  std::fprintf(stderr, "%s: %s is not a whole icon library: %s\n", Program, Shown(library).c_str(),
               why.c_str());
  return ExitFailed;
}

int Extract(const std::string& library, std::string name, const std::string& output) {
  for (char& c : name) c = kota::platform::UpperCase(c);
  std::vector<Record> records;
  size_t leftover = 0;
  if (!ReadLibrary(library, records, leftover)) return ExitFailed;
  // The first record of the name, as the terminal finds it.
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const Record& r) { return kota::icon::RecordName(r) == name; });
  if (it == records.end()) {
    std::fprintf(stderr, "%s: %s holds no icon %s\n", Program, Shown(library).c_str(),
                 Escaped(name).c_str());
    return ExitFailed;
  }
  const auto image = kota::icon::RecordImage(*it);
  const auto size = kota::icon::ImageBlockSize(image);
  if (size.rows == 0) {
    std::fprintf(stderr, "%s: the image of %s is empty or damaged\n", Program,
                 Escaped(name).c_str());
    return ExitFailed;
  }
  std::vector<uint8_t> row(static_cast<size_t>(size.width));
  std::vector<png_byte> rgb(static_cast<size_t>(size.width) * size.rows * 3);
  for (int y = 0; y < size.rows; ++y) {
    kota::icon::DecodeImageRow(image, y, row);
    for (int x = 0; x < size.width; ++x) {
      const Rgb& p = Colours[row[static_cast<size_t>(x)]];
      png_byte* out = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
      out[0] = static_cast<png_byte>(p.r);
      out[1] = static_cast<png_byte>(p.g);
      out[2] = static_cast<png_byte>(p.b);
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(size.width);
  png.height = static_cast<png_uint_32>(size.rows);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, output.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "%s: %s: %s\n", Program, Shown(output).c_str(), png.message);
    return ExitFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Options may stand anywhere; "--" ends them, for a file whose name begins with "-".
  std::vector<std::string> operands;
  bool dither = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (const auto request = kota::app::StandardOption(arg);
               request != kota::app::Request::Run) {
      return kota::app::Answer(request, Program, Usage);
    } else if (arg == "--dither") {
      dither = true;
    } else {
      return kota::app::Refuse(Program, "unknown option " + Escaped(arg), Usage);
    }
  }
  if (operands.empty()) return kota::app::Refuse(Program, "no command given", Usage);
  const std::string& command = operands[0];
  const size_t count = operands.size() - 1;
  if (dither && command != "build") {
    return kota::app::Refuse(Program, "--dither goes with build", Usage);
  }
  if (command == "build" && count >= 2) {
    return Build(operands[1], std::vector<std::string>(operands.begin() + 2, operands.end()),
                 dither);
  }
  if (command == "list" && count == 1) return List(operands[1]);
  if (command == "extract" && count == 3) return Extract(operands[1], operands[2], operands[3]);
  if (command == "build" || command == "list" || command == "extract") {
    return kota::app::Refuse(Program, "wrong number of arguments for " + command, Usage);
  }
  return kota::app::Refuse(Program, "unknown command " + Escaped(command), Usage);
}
