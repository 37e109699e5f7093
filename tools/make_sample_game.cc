// Writes the synthetic stand-in for gp2.exe: make_sample_game [PATH], gp2.exe by default.

#include <cstdio>
#include <fstream>

#include "sample_game.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "gp2.exe";
  const std::vector<std::uint8_t> bytes = quorvel::SampleGameBytes();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failed open, a short write or a disk that fills at the last
  // moment all show in the one test below, before success is printed.
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_sample_game: cannot write %s\n", path);
    return 1;
  }
  std::printf("wrote %s (%zu bytes)\n", path, bytes.size());
  return 0;
}
