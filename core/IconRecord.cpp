/*
 * Converts icon images between one colour byte per pixel and a packed block, and wraps such a
 * block with a name into a fixed-size record. The block starts with width and height, then holds
 * the rows from the top, each as one strip of bits per colour plane. Decoding goes row by row,
 * with the measured size telling how many rows may be asked for. Encoding checks everything before
 * it writes, so a refusal leaves the destination as it was.
 */
#include "core/IconRecord.h"

#include <algorithm>

namespace kota::icon {

namespace {

// Low byte first: the bytes 0x20, 0x01 give 32 + 256 = 288.
int Word(ImageView image, int offset) {
  return image[static_cast<size_t>(offset)] | (image[static_cast<size_t>(offset) + 1] << 8);
}

constexpr int RowBytes(int width) {
  return Planes * StripBytes(width);
}

}  // namespace

std::string_view RecordName(RecordView record) {
  // The result points into the record's own bytes, so it lasts only as long as they do; a name of
  // spaces alone comes back empty.
  std::string_view name(reinterpret_cast<const char*>(record.data()), NameLength);
  const size_t end = name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : name.substr(0, end + 1);
}

ImageSize ImageBlockSize(ImageView image) {
  ImageSize size;
  size.width = Word(image, 0);
  size.height = Word(image, 2);
  // Returning here keeps a zero width out of the division below.
  if (size.width == 0 || size.height == 0) return size;
  const int fitting = (ImageBytes - HeaderBytes) / RowBytes(size.width);
  // The header may claim more rows than the block holds: with height 50 and room for 40, rows is
  // 40.
  size.rows = std::min(size.height, fitting);
  return size;
}

// The row must be below the rows ImageBlockSize gives. A short out receives just the left part of
// the row; a longer one keeps its tail unchanged.
void DecodeImageRow(ImageView image, int row, std::span<uint8_t> out) {
  const int width = Word(image, 0);
  const int strip = StripBytes(width);
  const size_t start = HeaderBytes + static_cast<size_t>(row) * RowBytes(width);
  const int n = std::min(width, static_cast<int>(out.size()));
  for (int x = 0; x < n; ++x) {
    const size_t byte = static_cast<size_t>(x / 8);
    const int bit = 7 - x % 8;
    uint8_t colour = 0;
    for (int plane = 0; plane < Planes; ++plane) {
      const uint8_t stripByte = image[start + static_cast<size_t>(plane * strip) + byte];
      // Plane 0 supplies the lowest bit, so bits set in planes 0 and 2 alone make colour 5.
      colour |= static_cast<uint8_t>(((stripByte >> bit) & 1) << plane);
    }
    out[static_cast<size_t>(x)] = colour;
  }
}

bool EncodeImageBlock(int width, int height, std::span<const uint8_t> pixels,
                      std::span<uint8_t, ImageBytes> image) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return false;
  if (static_cast<size_t>(width) * static_cast<size_t>(height) > pixels.size()) return false;
  if (HeaderBytes + static_cast<long>(height) * RowBytes(width) > ImageBytes) return false;
  // The loops below only set bits, so old contents must be cleared first; this also zeroes the
  // space after the last row.
  std::fill(image.begin(), image.end(), uint8_t{0});
  image[0] = static_cast<uint8_t>(width & 0xFF);
  image[1] = static_cast<uint8_t>(width >> 8);
  image[2] = static_cast<uint8_t>(height & 0xFF);
  image[3] = static_cast<uint8_t>(height >> 8);
  const int strip = StripBytes(width);
  for (int y = 0; y < height; ++y) {
    const size_t start = HeaderBytes + static_cast<size_t>(y) * RowBytes(width);
    for (int x = 0; x < width; ++x) {
      const uint8_t colour = pixels[static_cast<size_t>(y) * width + x];
      for (int plane = 0; plane < Planes; ++plane) {
        if ((colour >> plane) & 1) {
          // The leftmost pixel is the high bit: x = 10 lands in byte 1 of the strip with mask
          // 0x20, the bit 5 that decoding reads.
          image[start + static_cast<size_t>(plane * strip + x / 8)] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  return true;
}

bool EncodeRecord(std::string_view name, int width, int height, std::span<const uint8_t> pixels,
                  std::span<uint8_t, RecordBytes> record) {
  if (name.empty() || name.size() > static_cast<size_t>(NameLength)) return false;
  // Encoded ahead of the name, so that a refused image leaves the old name in place too.
  if (!EncodeImageBlock(width, height, pixels, record.subspan<NameLength, ImageBytes>())) {
    return false;
  }
  std::fill_n(record.begin(), NameLength, static_cast<uint8_t>(' '));
  std::copy(name.begin(), name.end(), record.begin());
  return true;
}

}  // namespace kota::icon
