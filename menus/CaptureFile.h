#pragma once

namespace kota {

struct Terminal;

// Turns capture on: opens KOTA.CAP in the current directory for appending (created when
// missing, earlier contents kept) and names it in captureName. False, with capture still off,
// when the file cannot be opened.
bool OpenCaptureFile(Terminal& term);

// Turns capture off: writes what the buffer still holds followed by CR LF (nothing when it is
// empty), closes the file and empties captureName and captureBuffer. False when the file could
// not be written to the end.
bool CloseCaptureFile(Terminal& term);

}  // namespace kota
