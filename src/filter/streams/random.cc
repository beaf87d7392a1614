/*
 * Draws pseudo-random numbers from one generator state shared by the whole process. seedRandom
 * fills the state and marks it used up; nextRandom seeds on the first draw, rebuilds the state
 * when its words run out and tempers one word per call. randomBelow maps those words to a range
 * without bias.
 */
#include "filter/streams/random.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "filter/streams/handles.h"
#include "filter/streams/named.h"
#include "filter/streams/seams.h"

namespace dsig {

namespace {

constexpr int stateWords = 624;
constexpr int shiftWords = 397;

struct Generator {
  uint32_t words[stateWords];
  int index = stateWords;
  bool seeded = false;
};

Generator generator;
const char* const standardDevices[2] = {"/dev/urandom", "/dev/random"};
const char* devices[2] = {standardDevices[0], standardDevices[1]};

bool denotesDevice(const char* name) {
  struct stat info;
  if (::stat(name, &info) != 0) return false;
  return S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode);
}

uint32_t deviceSeed() {
  const char* name = devices[0];
  if (!denotesDevice(name)) name = devices[1];
  if (!denotesDevice(name)) return 0;
  Stream device("Random", StreamKind::byte);
  device.readSize = 4;  // the seed is all that is taken from the device
  bindName(device, name);
  openForReading(device);
  uint32_t seed = 0;
  for (int i = 0; i < 4 && !atEnd(device); ++i) {
    // The first byte is the lowest: 01 02 03 04 give 0x04030201. Data that ends early leaves the
    // upper bytes zero.
    seed |= static_cast<uint32_t>(currentByte(device)) << (8 * i);
    advance(device);
  }
  releaseStream(device);
  if (streamFailure.number != 0) seed = 0;
  clearStreamFailure();
  return seed;
}

void regenerate() {
  for (int i = 0; i < stateWords; ++i) {
    // The pass must run upwards in place: from word 227 on, (i + 397) % 624 wraps to words this
    // pass has already replaced.
    uint32_t y =
        (generator.words[i] & 0x80000000u) | (generator.words[(i + 1) % stateWords] & 0x7fffffffu);
    uint32_t next = generator.words[(i + shiftWords) % stateWords] ^ (y >> 1);
    generator.words[i] = (y & 1u) != 0 ? next ^ 0x9908b0dfu : next;
  }
  generator.index = 0;
}

}  // namespace

void seedRandom(uint32_t seed) {
  // Each word is a multiple of the one before, so a zero seed would make the whole state, and
  // every draw, zero.
  generator.words[0] = seed != 0 ? seed : 4357u;
  for (int i = 1; i < stateWords; ++i) generator.words[i] = 69069u * generator.words[i - 1];
  generator.index = stateWords;
  generator.seeded = true;
}

// A failure here must never be reported, so one pending before it is kept
// aside and put back.
void randomize() {
  handOverCollected();  // its failure must not be cleared with the device's
  StreamFailure earlier = streamFailure;
  // deviceSeed takes any pending failure for its own and would give up its seed.
  clearStreamFailure();
  uint32_t seed = deviceSeed();
  streamFailure = earlier;
  if (seed == 0) seed = static_cast<uint32_t>(std::time(nullptr));
  if (seed == 0) seed = static_cast<uint32_t>(::getpid());
  seedRandom(seed);
}

uint32_t nextRandom() {
  if (!generator.seeded) randomize();
  if (generator.index >= stateWords) regenerate();
  uint32_t y = generator.words[generator.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

uint32_t randomBelow(uint64_t n) {
  if (n <= 1) return 0;
  n = std::min<uint64_t>(n, 1ull << 32);
  // The largest multiple of n within 2^32, so that each remainder is equally likely. For n = 6 it
  // is 4294967292 and the four draws from there up are repeated; for a power of two none is.
  uint64_t limit = (1ull << 32) - ((1ull << 32) % n);
  uint32_t draw;
  do draw = nextRandom();
  while (draw >= limit);
  return static_cast<uint32_t>(draw % n);
}

void resetRandom() { generator = Generator{}; }

void setRandomDevices(const char* first, const char* second) {
  devices[0] = first != nullptr ? first : standardDevices[0];
  devices[1] = second != nullptr ? second : standardDevices[1];
}

}  // namespace dsig
