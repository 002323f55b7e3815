/*
 * Passes the arguments to Run and returns its status.
 */
#include <string>
#include <vector>

#include "tools/qtx/Qtx.h"

int main(int argc, char** argv) {
  // Skips the program name; argc 0 gives an empty list.
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  return kota::qtx::Run(words);
}
