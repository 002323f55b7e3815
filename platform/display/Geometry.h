#pragma once
// The emulated PC's screen geometry: one 640x480 16-colour picture with an 80x30 text layer,
// and the plain 80x25 character screen of text mode.

namespace kota::platform {

inline constexpr int ScreenWidth = 640;
inline constexpr int ScreenHeight = 480;
inline constexpr int Colours = 16;

inline constexpr int CellWidth = 8;
inline constexpr int CellHeight = 16;
inline constexpr int TextColumns = 80;
inline constexpr int TextRows = 30;
// Rows 1..ScrollRows scroll; the last row is reached only by locating the cursor there.
inline constexpr int ScrollRows = 29;
inline constexpr int ScrollPixelRows = ScrollRows * CellHeight;  // 464

inline constexpr int TextModeColumns = 80;
inline constexpr int TextModeRows = 25;

// The "last point referenced" after clearing: the screen's centre.
inline constexpr int CentreX = ScreenWidth / 2;
inline constexpr int CentreY = ScreenHeight / 2;

}  // namespace kota::platform
