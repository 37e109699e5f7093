// The floor of the benchmark: the least any export or patch must do. It opens the layout file
// for writing and gp2.exe for reading and writing, in the working folder, and exits.
//   floor LAYOUT

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int layout = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int game = ::open("gp2.exe", O_RDWR | O_CLOEXEC);
  return layout >= 0 && game >= 0 ? 0 : 1;
}
