#pragma once
#include <string_view>

namespace kota {

struct ProtocolContext;

// "vhdr": shorter packets than this are ignored.
inline constexpr int VhdrPacketMinimum = 8;

// The progress display on the top text row, and the part of it that a new "vhdr" blanks.
inline constexpr int ProgressRow = 1;
inline constexpr int ProgressColumn = 56;
inline constexpr int ProgressNameColour = 2;
inline constexpr int ProgressCountColour = 12;
inline constexpr int ProgressClearColumn = 64;
inline constexpr int ProgressClearWidth = 15;

// "vhdr": announces a file (size, block length, name) and opens it, closing an open download
// first. A size of 0 or below only closes; a negative block length refuses the announcement
// as a whole. A name the host may not write, or a file that cannot be made, opens nothing. A
// name of one of the terminal's own files (core/OwnFiles.h) is stored as NAME.1, NAME.2, ...
// instead, and the progress display shows that name.
void VhdrCommand(ProtocolContext& term, std::string_view packet);
// "vdata": appends one block to the open download, up to the announced size, written through
// to the file before the next block is taken.
void VdataCommand(ProtocolContext& term, std::string_view packet);

// Closes an open in-band download (its file keeps what has arrived) and sets its size to 0.
// Does nothing when none is open. Called by the terminal loop on lost carrier and by quit.
void CloseInbandDownload(ProtocolContext& term);

// The part of an announced name that is used: everything after the last colon, backslash or
// forward slash.
std::string_view DownloadFileComponent(std::string_view name);
// Whether the host may write a file of this name (already reduced to its last component): not
// empty, "." or "..", and no byte below 32 or 127.
bool DownloadNameAllowed(std::string_view name);

}  // namespace kota
