#pragma once
#include <cstdint>
#include <string_view>

#include "protocol/WordList.h"

namespace kota {

struct ProtocolContext;

// The host's drawing and text commands. Those that draw hide the pointer around their drawing;
// "color", "ts", "tr", "xy", "palette" and "play" work with the pointer shown.

// A point off the screen goes to the left or top edge (0), each coordinate on its own.
void ApplyCoordinateRule(int16_t& x, int16_t& y);

void ClsCommand(ProtocolContext& term);                          // "cls"
void ColorCommand(ProtocolContext& term, const WordList& args);  // "color": colour
void TextCommand(ProtocolContext& term, std::string_view text);  // "ts" and "tr"
void XyCommand(ProtocolContext& term, const WordList& args);     // "xy": column, row
void LineCommand(ProtocolContext& term,
                 const WordList& args);  // "line": x1, y1, x2, y2, colour, box
void CircleCommand(ProtocolContext& term, const WordList& args);   // "circle": x, y, radius, colour
void PaintCommand(ProtocolContext& term, const WordList& args);    // "paint": x, y, fill, border
void DrawCommand(ProtocolContext& term, std::string_view text);    // "draw": graphics macro string
void PaletteCommand(ProtocolContext& term, const WordList& args);  // "palette": entry, value
void PlayCommand(ProtocolContext& term, std::string_view text);    // "play": music macro string
void PlotCommand(ProtocolContext& term, const WordList& args);     // "plot": x, y, colour

// "xy" reaches only the first 24 rows of the text layer.
inline constexpr int XyRows = 24;

}  // namespace kota
