// kota-icons: builds, lists and unpacks icon libraries (icons.kot) for a host's users.
//
//   kota-icons build LIBRARY IMAGE.png|DIRECTORY...   a library from 48x48 PNG images
//   kota-icons list LIBRARY                           the icons a library holds
//   kota-icons extract LIBRARY NAME IMAGE.png         one icon back to a PNG image
//
// Each image pixel becomes the nearest of the terminal's 16 default colours (transparent parts
// black); an icon's name is its file name without the extension, in upper case, at most 12
// characters. A directory stands for the PNG images in it, in name order.
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/display/Palette.h"
#include "protocol/IconRecord.h"

namespace {

namespace fs = std::filesystem;
using kota::icon::RecordBytes;
using Record = std::array<uint8_t, RecordBytes>;

constexpr int Side = kota::icon::Side;

int Usage() {
  std::fprintf(stderr,
               "usage: kota-icons build LIBRARY IMAGE.png|DIRECTORY...\n"
               "       kota-icons list LIBRARY\n"
               "       kota-icons extract LIBRARY NAME IMAGE.png\n");
  return 2;
}

// The default colour nearest to an opaque 8-bit colour; ties go to the lower number.
uint8_t NearestColour(int r, int g, int b) {
  int best = 0;
  long bestDistance = -1;
  for (int c = 0; c < static_cast<int>(kota::platform::DefaultPaletteTable.size()); ++c) {
    const auto& p = kota::platform::DefaultPaletteTable[static_cast<size_t>(c)];
    const long dr = r - kota::platform::Expand6(p.red);
    const long dg = g - kota::platform::Expand6(p.green);
    const long db = b - kota::platform::Expand6(p.blue);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

std::string NameFromPath(const fs::path& path) {
  std::string name = path.stem().string();
  if (name.size() > static_cast<size_t>(kota::icon::NameLength))
    name.resize(kota::icon::NameLength);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// A name the host can send in an "icon" packet and the terminal can match.
bool UsableName(const std::string& name) {
  if (name.empty() || name.back() == ' ' || name.front() == ' ') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 32 && b < 127;
  });
}

bool ReadIcon(const fs::path& path, std::vector<uint8_t>& colours, std::string& error) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = image.message;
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
    error = image.message;
    return false;
  }
  colours.resize(static_cast<size_t>(Side * Side));
  for (size_t i = 0; i < colours.size(); ++i) {
    const png_byte* p = &rgba[i * 4];
    // Transparent parts are black, so that the icon combines cleanly with the screen.
    const int a = p[3];
    colours[i] = NearestColour(p[0] * a / 255, p[1] * a / 255, p[2] * a / 255);
  }
  return true;
}

bool ReadLibrary(const std::string& path, std::vector<Record>& records, size_t& leftover) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  Record r{};
  while (in.read(reinterpret_cast<char*>(r.data()), RecordBytes)) records.push_back(r);
  leftover = static_cast<size_t>(in.gcount());
  return true;
}

int Build(const std::string& library, const std::vector<std::string>& inputs) {
  std::vector<fs::path> images;
  for (const std::string& input : inputs) {
    std::error_code ec;
    if (fs::is_directory(input, ec)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::directory_iterator(input, ec)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && ext == ".png") found.push_back(entry.path());
      }
      std::sort(found.begin(), found.end());
      images.insert(images.end(), found.begin(), found.end());
    } else {
      images.emplace_back(input);
    }
  }
  if (images.empty()) {
    std::fprintf(stderr, "kota-icons: no images given\n");
    return 1;
  }

  std::vector<Record> records;
  std::vector<std::string> names;
  for (const fs::path& path : images) {
    const std::string name = NameFromPath(path);
    if (!UsableName(name)) {
      std::fprintf(stderr, "kota-icons: %s: the name \"%s\" is not plain printable text\n",
                   path.c_str(), name.c_str());
      return 1;
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      std::fprintf(stderr, "kota-icons: %s: a second icon named %s\n", path.c_str(), name.c_str());
      return 1;
    }
    std::vector<uint8_t> colours;
    std::string error;
    if (!ReadIcon(path, colours, error)) {
      std::fprintf(stderr, "kota-icons: %s: %s\n", path.c_str(), error.c_str());
      return 1;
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
      std::fprintf(stderr, "kota-icons: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), library.c_str()) != 0) {
    std::fprintf(stderr, "kota-icons: cannot replace %s: %s\n", library.c_str(),
                 std::strerror(errno));
    std::remove(temporary.c_str());
    return 1;
  }
  std::printf("%s: %zu icons\n", library.c_str(), records.size());
  return 0;
}

int List(const std::string& library) {
  std::vector<Record> records;
  size_t leftover = 0;
  if (!ReadLibrary(library, records, leftover)) {
    std::fprintf(stderr, "kota-icons: cannot read %s\n", library.c_str());
    return 1;
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const auto size = kota::icon::ImageBlockSize(kota::icon::RecordImage(records[i]));
    std::printf("%4zu  %-12.*s  %d x %d%s\n", i + 1,
                static_cast<int>(kota::icon::RecordName(records[i]).size()),
                kota::icon::RecordName(records[i]).data(), size.width, size.height,
                size.rows < size.height ? "  (damaged: rows missing)" : "");
  }
  if (leftover != 0) {
    std::printf("(%zu bytes at the end are not a whole record and are never read)\n", leftover);
  }
  return 0;
}

int Extract(const std::string& library, std::string name, const std::string& output) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::vector<Record> records;
  size_t leftover = 0;
  if (!ReadLibrary(library, records, leftover)) {
    std::fprintf(stderr, "kota-icons: cannot read %s\n", library.c_str());
    return 1;
  }
  // The first record of the name, as the terminal finds it.
  const auto it = std::find_if(records.begin(), records.end(),
                               [&](const Record& r) { return kota::icon::RecordName(r) == name; });
  if (it == records.end()) {
    std::fprintf(stderr, "kota-icons: %s holds no icon %s\n", library.c_str(), name.c_str());
    return 1;
  }
  const auto image = kota::icon::RecordImage(*it);
  const auto size = kota::icon::ImageBlockSize(image);
  if (size.rows == 0) {
    std::fprintf(stderr, "kota-icons: the image of %s is empty or damaged\n", name.c_str());
    return 1;
  }
  std::vector<uint8_t> row(static_cast<size_t>(size.width));
  std::vector<png_byte> rgb(static_cast<size_t>(size.width) * size.rows * 3);
  for (int y = 0; y < size.rows; ++y) {
    kota::icon::DecodeImageRow(image, y, row);
    for (int x = 0; x < size.width; ++x) {
      const auto& p = kota::platform::DefaultPaletteTable[row[static_cast<size_t>(x)]];
      png_byte* out = &rgb[(static_cast<size_t>(y) * size.width + x) * 3];
      out[0] = kota::platform::Expand6(p.red);
      out[1] = kota::platform::Expand6(p.green);
      out[2] = kota::platform::Expand6(p.blue);
    }
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(size.width);
  png.height = static_cast<png_uint_32>(size.rows);
  png.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&png, output.c_str(), 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "kota-icons: %s: %s\n", output.c_str(), png.message);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "build" && argc >= 4) {
    return Build(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  if (command == "list" && argc == 3) return List(argv[2]);
  if (command == "extract" && argc == 5) return Extract(argv[2], argv[3], argv[4]);
  return Usage();
}
