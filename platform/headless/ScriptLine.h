#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine/Line.h"

namespace kota::platform {

// The remote end of a headless session: it sends what the script's host statements give, in
// order, and shows the carrier and clear-to-send lines the script sets (both on at the start,
// as on a direct line). What the terminal transmits is taken and dropped here; the recording
// is done where the line meets the ports (SharedLine).
//
// A file is sent lazily, a chunk at a time, so a stream of any size costs one chunk of memory.
class ScriptLine final : public Line {
 public:
  static constexpr size_t ChunkBytes = 64 * 1024;

  ScriptLine();

  // Script side.
  void Send(std::string_view bytes);
  // Queues the bytes of a file, opened now and read as they are taken. False with a reason when
  // it is not a regular file that can be read.
  bool SendFile(const std::string& path, std::string& error);
  // Opens a file to send: only a regular file that can be read, and without blocking, so a
  // named pipe or a directory given as a stream is refused instead of waiting or reading as
  // empty. Null with a reason (naming the file) otherwise.
  static std::FILE* OpenStream(const std::string& path, std::string& error);
  void SetCarrier(bool on) { lines_.dcd = on; }
  void SetCts(bool on) { lines_.cts = on; }
  // Bytes queued that the terminal has not taken yet.
  bool Pending() const { return ownWindow_.at != ownWindow_.end || !sources_.empty(); }

  // Line.
  // The span being sent is the window, so the UART takes it without a call.
  bool Receive(uint8_t& byte) override {
    ReceiveWindow& w = ownWindow_;
    if (w.at == w.end && !NextSpan()) return false;
    byte = *w.at++;
    return true;
  }
  bool ReceivePending() override { return Pending(); }
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t) override {}
  ModemLines Status() override { return lines_; }
  void SetModemControl(bool, bool) override {}
  void SetFormat(uint16_t, uint8_t) override {}

 private:
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  struct Source {
    std::string bytes;
    std::unique_ptr<std::FILE, FileCloser> file;
  };

  // Makes the next non-empty span of queued bytes current; false when nothing is left.
  bool NextSpan();
  void Queued();

  ModemLines lines_{true, true, true, false};
  std::deque<Source> sources_;
  std::string current_;  // the string being sent
  // The piece of a file being sent, made with the first file: a script that sends none (and a
  // start-up) touches no memory for it.
  std::unique_ptr<uint8_t[]> chunk_;
};

}  // namespace kota::platform
