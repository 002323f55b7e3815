/*
 * Keeps a queue of strings and opened files and turns it, one source at a time, into the window of
 * bytes that Receive reads. Send and SendFile append a source and then tell the bus. When the
 * window runs out, Receive calls NextSpan, which refills it from the front source.
 */
#include "platform/headless/ScriptLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/base/Bus.h"

namespace kota::platform {

ScriptLine::ScriptLine() = default;

void ScriptLine::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  Source s;
  s.bytes.assign(bytes);
  sources_.push_back(std::move(s));
  Queued();
}

std::FILE* ScriptLine::OpenStream(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    error = path + ": not a regular file";
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (f == nullptr) {
    error = path + ": " + std::strerror(errno);
    close(fd);
  }
  return f;
}

bool ScriptLine::SendFile(const std::string& path, std::string& error) {
  std::FILE* f = OpenStream(path, error);
  if (f == nullptr) return false;
  Source s;
  s.file.reset(f);
  sources_.push_back(std::move(s));
  Queued();
  return true;
}

void ScriptLine::Queued() {
  // The UART looks at its line again only when told that something has arrived.
  if (bus_ != nullptr) bus_->RaiseAttention();
}

bool ScriptLine::NextSpan() {
  while (!sources_.empty()) {
    Source& s = sources_.front();
    if (s.file) {
      if (!chunk_) chunk_ = std::make_unique_for_overwrite<uint8_t[]>(ChunkBytes);
      // A file stays at the front until a read gives nothing, at its end or on an error: 100000
      // bytes come as 65536, then 34464, then the source is dropped.
      const size_t n = std::fread(chunk_.get(), 1, ChunkBytes, s.file.get());
      if (n > 0) {
        ownWindow_.at = chunk_.get();
        ownWindow_.end = ownWindow_.at + n;
        return true;
      }
      sources_.pop_front();
      continue;
    }
    // The window points into this string, so it is moved out before pop_front destroys the source.
    current_ = std::move(s.bytes);
    sources_.pop_front();
    if (current_.empty()) continue;
    ownWindow_.at = reinterpret_cast<const uint8_t*>(current_.data());
    ownWindow_.end = ownWindow_.at + current_.size();
    return true;
  }
  ownWindow_.at = ownWindow_.end = nullptr;
  return false;
}

}  // namespace kota::platform
