#pragma once
// The record format of the icon library icons.kot, shared by the terminal and the kota-icons
// tool: a plain sequence of 1512-byte records without a header, each a 12-byte name (upper
// case, padded with spaces) and a 1500-byte image block in the screen's planar block format.
#include <cstdint>
#include <span>
#include <string_view>

namespace kota::icon {

inline constexpr int NameLength = 12;
inline constexpr int ImageBytes = 1500;
inline constexpr int RecordBytes = NameLength + ImageBytes;  // 1512
inline constexpr int Side = 48;                              // icons are 48 x 48 pixels
inline constexpr int Planes = 4;
inline constexpr int HeaderBytes = 4;  // width and height, 16-bit little-endian

using RecordView = std::span<const uint8_t, RecordBytes>;
using ImageView = std::span<const uint8_t, ImageBytes>;

// The name field with its trailing spaces removed.
std::string_view RecordName(RecordView record);
inline ImageView RecordImage(RecordView record) {
  return record.subspan<NameLength, ImageBytes>();
}

// Bytes of one plane strip of a row.
constexpr int StripBytes(int width) {
  return (width + 7) / 8;
}

// The size an image block announces, and how many of its pixel rows lie wholly inside the
// 1500 bytes (fewer than the height only in a damaged block).
struct ImageSize {
  int width = 0;
  int height = 0;
  int rows = 0;
};
ImageSize ImageBlockSize(ImageView image);

// The colour numbers (0..15) of one pixel row, row < ImageBlockSize(image).rows; out holds
// the width.
void DecodeImageRow(ImageView image, int row, std::span<uint8_t> out);

// Encodes a picture of colour numbers, row by row from the top, into an image block. False
// when it is empty or does not fit the block.
bool EncodeImageBlock(int width, int height, std::span<const uint8_t> pixels,
                      std::span<uint8_t, ImageBytes> image);

// A whole record: the name (1 to 12 characters, stored as given) and the picture.
bool EncodeRecord(std::string_view name, int width, int height, std::span<const uint8_t> pixels,
                  std::span<uint8_t, RecordBytes> record);

}  // namespace kota::icon
