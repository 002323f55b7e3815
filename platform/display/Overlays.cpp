/*
 * Renders one pixel row of the question from the code page 437 font, padding short text with
 * blanks.
 */
#include "platform/display/Overlays.h"

#include "platform/display/Font.h"

namespace kota::platform {

// The returned row is a shared buffer, valid until the next call overwrites it.
const uint8_t* QuestionLine::PixelRow(int y) const {
  const int line = y % CellHeight;
  for (int column = 0; column < TextColumns; ++column) {
    const auto c = static_cast<size_t>(column) < text_.size()
                       ? static_cast<uint8_t>(text_[static_cast<size_t>(column)])
                       : static_cast<uint8_t>(' ');
    const uint8_t bits = Cp437Font[c][line];
    for (int x = 0; x < CellWidth; ++x) {
      row_[column * CellWidth + x] = (bits & (0x80 >> x)) ? Foreground : Background;
    }
  }
  return row_;
}

}  // namespace kota::platform
