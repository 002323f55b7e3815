#pragma once
#include <cstdio>
#include <memory>

namespace kota {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// A file the system holds open (the capture file, an in-band download): closed when it is
// reset or its owner goes, however the program ends, including the halt of the machine. Where
// the close's result matters, Close says whether it succeeded.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now: false when closing failed (buffered data not written). An empty handle
// closes successfully.
inline bool Close(FileHandle& file) {
  return file == nullptr || std::fclose(file.release()) == 0;
}

}  // namespace kota
