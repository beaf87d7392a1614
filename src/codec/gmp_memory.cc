#include "codec/gmp_memory.h"

#include <gmp.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace dsig {

int64_t gmpReservation(int64_t limbs) {
  return 10 * limbs * static_cast<int64_t>(sizeof(mp_limb_t)) + 4096;
}

namespace {

// GMP's allocation functions take no context, and they are the process's,
// not a thread's: so each thread finds its own section here. This is the
// codec's one mutable variable outside its state.
thread_local GmpSection* currentSection = nullptr;

// Blocks of the reservation keep the alignment that malloc gives.
constexpr int64_t grain = alignof(std::max_align_t);

// A block of no bytes takes one grain, so that it lies inside the
// reservation and is known as its own.
int64_t lengthOf(std::size_t size) {
  return (static_cast<int64_t>(std::max<std::size_t>(size, 1)) + grain - 1) / grain * grain;
}

void* take(GmpSection& section, std::size_t size) {
  int64_t room = section.size - section.top;
  if (size > static_cast<uint64_t>(room) || lengthOf(size) > room) return nullptr;
  unsigned char* block = section.reservation.get() + section.top;
  section.top += lengthOf(size);
  ++section.held;
  section.peak = std::max(section.peak, section.top);
  return block;
}

bool holds(const GmpSection& section, const void* block) {
  auto at = reinterpret_cast<uintptr_t>(block);
  auto start = reinterpret_cast<uintptr_t>(section.reservation.get());
  return section.size > 0 && at >= start && at - start < static_cast<uint64_t>(section.size);
}

// The section of this thread whose reservation holds the block, if any.
GmpSection* ownerOf(const void* block) {
  GmpSection* section = currentSection;
  while (section != nullptr && !holds(*section, block)) section = section->outer;
  return section;
}

// A block given back out of order is taken back with the last of those
// above it.
void giveBack(GmpSection& section, void* block, std::size_t size) {
  int64_t offset = static_cast<unsigned char*>(block) - section.reservation.get();
  if (offset + lengthOf(size) == section.top) section.top = offset;
  if (--section.held == 0) section.top = 0;
}

// GMP cannot be given nothing: the process ends as GMP's own allocation
// functions would end it.
[[noreturn]] void outOfMemory() {
  static constexpr char message[] = "out of memory in GMP's arithmetic\n";
  [[maybe_unused]] ssize_t written = ::write(2, message, sizeof message - 1);
  std::abort();
}

void* fromSystem(std::size_t size) {
  void* block = std::malloc(std::max<std::size_t>(size, 1));
  if (block == nullptr) outOfMemory();
  return block;
}

void* allocate(std::size_t size) {
  GmpSection* section = currentSection;
  if (section == nullptr) return fromSystem(size);
  if (void* block = take(*section, size)) return block;
  ++section->beyond;
  return fromSystem(size);
}

void release(void* block, std::size_t size) {
  if (GmpSection* section = ownerOf(block)) {
    giveBack(*section, block, size);
  } else {
    std::free(block);
  }
}

// GMP's mpn functions never grow a block; its integers do.
void* reallocate(void* old, std::size_t oldSize, std::size_t size) {
  GmpSection* section = ownerOf(old);
  if (section == nullptr) {
    void* block = std::realloc(old, std::max<std::size_t>(size, 1));
    if (block == nullptr) outOfMemory();
    return block;
  }
  void* block = allocate(size);
  std::memcpy(block, old, std::min(oldSize, size));
  giveBack(*section, old, oldSize);
  return block;
}

}  // namespace

// The functions are installed once for the process, before the first
// section, and never changed.
GmpSection::GmpSection(int64_t bytes, int64_t limit)
    : reservation(obtainScratch<unsigned char>(bytes, limit)),
      size(reservation != nullptr ? bytes : 0),
      outer(currentSection) {
  static const bool installed = (mp_set_memory_functions(allocate, reallocate, release), true);
  static_cast<void>(installed);
  currentSection = this;
}

GmpSection::~GmpSection() { currentSection = outer; }

}  // namespace dsig
