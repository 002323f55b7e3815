#pragma once
#include <string_view>

namespace kota {

struct MenuContext;

// What the line under the main menu says when capture could not go on.
inline constexpr std::string_view CaptureOpenNotice =
    "KOTA.CAP could not be opened: capture is off.";
inline constexpr std::string_view CaptureWriteNotice =
    "KOTA.CAP could not be written: capture is off.";
inline constexpr std::string_view CaptureNotAFileNotice =
    "KOTA.CAP is a link or no plain file: capture is off.";

enum class CaptureOpen { Opened, NotAFile, Failed };

// Turns capture on: opens KOTA.CAP in the current directory for appending (created when
// missing, for its owner only: it holds what the host showed; earlier contents kept) and names
// it in captureName. Capture stays off when the file cannot be opened, and when a link, a folder
// or anything but a plain file stands under the name: what the host shows is never written
// through a link to somewhere else.
CaptureOpen OpenCaptureFile(MenuContext& term);

// Turns capture off: writes what the buffer still holds followed by CR LF (nothing when it is
// empty), closes the file and empties captureName and captureBuffer. False when the file could
// not be written to the end; capture is off either way.
bool CloseCaptureFile(MenuContext& term);

}  // namespace kota
