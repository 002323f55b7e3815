/*
 * Turns capture on and off through the state in term.capture, where a non-null file marks it as on
 * and closing writes out the text still buffered.
 */
#include "menus/CaptureFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/FileAccess.h"
#include "menus/MenuContext.h"

namespace kota {

namespace {

// The capture holds private mail and the like: a new file is its owner's alone.
constexpr mode_t CaptureFileMode = 0600;

}  // namespace

CaptureOpen OpenCaptureFile(MenuContext& term) {
  CaptureFile& capture = term.capture;
  // A second open while capture is on leaves the pending buffer untouched.
  if (capture.file != nullptr) return CaptureOpen::Opened;
  const int fd = OpenRegularFile(CaptureFileName, O_WRONLY | O_CREAT | O_APPEND, CaptureFileMode);
  if (fd < 0) {
    const bool notAFile = errno == ELOOP || errno == EISDIR || errno == ENXIO;
    return notAFile ? CaptureOpen::NotAFile : CaptureOpen::Failed;
  }
  capture.file.reset(::fdopen(fd, "ab"));
  // fdopen takes over the descriptor only when it succeeds, so on failure it must be closed here.
  if (capture.file == nullptr) {
    ::close(fd);
    return CaptureOpen::Failed;
  }
  capture.captureName = CaptureFileName;
  capture.captureBuffer.clear();
  return CaptureOpen::Opened;
}

bool CloseCaptureFile(MenuContext& term) {
  CaptureFile& capture = term.capture;
  bool ok = true;
  if (capture.file != nullptr) {
    std::string& buffer = capture.captureBuffer;
    if (!buffer.empty()) {
      constexpr std::string_view LineEnd = "\r\n";
      std::FILE* file = capture.file.get();
      ok = std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size() &&
           std::fwrite(LineEnd.data(), 1, LineEnd.size(), file) == LineEnd.size();
    }
    // Close stands left of && so that it runs even after a failed write; with the operands
    // swapped, a short write would skip it.
    ok = Close(capture.file) && ok;
  }
  capture.captureName.clear();
  capture.captureBuffer.clear();
  return ok;
}

}  // namespace kota
