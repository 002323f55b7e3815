#pragma once
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kota::testpeer {

// The far end of a device line in tests: the master side of a pseudo-terminal, whose slave
// path the line opens as its serial device.
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool Valid() const { return master_ >= 0; }
  const std::string& SlavePath() const { return slavePath_; }

  // Writes all of bytes, waiting while the slave's buffer is full; false on time-out.
  bool Write(std::span<const uint8_t> bytes, double timeoutSeconds);
  // Reads until count bytes have come or the time is up; returns what came.
  std::vector<uint8_t> Read(size_t count, double timeoutSeconds);
  // The terminal settings of the slave as the line left them.
  std::optional<termios> SlaveSettings() const;
  // Closes the master: the line sees its far end go away.
  void Close();

 private:
  int master_ = -1;
  std::string slavePath_;
};

}  // namespace kota::testpeer
