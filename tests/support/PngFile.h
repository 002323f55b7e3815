#pragma once
// Reads a PNG file as rows of RGB bytes, for tests that compare pictures.
#include <png.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace kota::test {

// Empty when the file cannot be read; width and height are set otherwise.
inline std::vector<uint8_t> ReadPngRgb(const std::filesystem::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  return rgb;
}

}  // namespace kota::test
