// Writes its argument's number of single bytes to standard output, one
// write(2) each: the floor that the encoder's one write per digit puts under
// a run, timed beside it by bench/run.

#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1;
  const char byte = '!';
  for (long i = 0; i < count; ++i) {
    if (write(1, &byte, 1) != 1) return 1;
  }
  return 0;
}
