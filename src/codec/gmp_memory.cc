#include "codec/gmp_memory.h"

#include <gmp.h>
#include <unistd.h>

#include <cstdlib>

#include "codec/memory.h"

namespace dsig {

namespace {

// GMP's allocation functions take no context, and they are the process's,
// not a thread's: so each thread finds its own section here. This is the
// codec's one mutable variable outside its state.
thread_local GmpSection* currentSection = nullptr;

// A block obtained outside any section belongs to no list.
void link(GmpBlock* block) {
  GmpSection* section = currentSection;
  if (section == nullptr) {
    block->previous = block->next = block;
    return;
  }
  block->previous = &section->blocks;
  block->next = section->blocks.next;
  section->blocks.next->previous = block;
  section->blocks.next = block;
}

void unlink(GmpBlock* block) {
  block->previous->next = block->next;
  block->next->previous = block->previous;
}

// Inside a section the refusal unwinds out of GMP. The codec calls GMP only
// inside one; outside, GMP cannot be given nothing, and the process ends as
// GMP's own allocation functions would end it.
[[noreturn]] void refuse() {
  if (currentSection != nullptr) throw GmpScratchRefused{};
  static constexpr char message[] = "out of memory in an arithmetic outside the codec\n";
  [[maybe_unused]] ssize_t written = ::write(2, message, sizeof message - 1);
  std::abort();
}

void checkLimit(std::size_t size) {
  GmpSection* section = currentSection;
  if (section != nullptr && !withinLimit<char>(static_cast<int64_t>(size), section->limit)) {
    refuse();
  }
}

GmpBlock* headerOf(void* block) { return static_cast<GmpBlock*>(block) - 1; }

void* allocate(std::size_t size) {
  checkLimit(size);
  auto* block = static_cast<GmpBlock*>(std::malloc(sizeof(GmpBlock) + size));
  if (block == nullptr) refuse();
  link(block);
  return block + 1;
}

void* reallocate(void* old, std::size_t, std::size_t size) {
  checkLimit(size);
  GmpBlock* header = headerOf(old);
  unlink(header);
  auto* block = static_cast<GmpBlock*>(std::realloc(header, sizeof(GmpBlock) + size));
  if (block == nullptr) {
    link(header);
    refuse();
  }
  link(block);
  return block + 1;
}

void release(void* block, std::size_t) {
  GmpBlock* header = headerOf(block);
  unlink(header);
  std::free(header);
}

}  // namespace

// The functions are installed once for the process, before the first
// section, and never changed.
GmpSection::GmpSection(int64_t allocationLimit)
    : blocks{&blocks, &blocks}, limit(allocationLimit), outer(currentSection) {
  static const bool installed = (mp_set_memory_functions(allocate, reallocate, release), true);
  static_cast<void>(installed);
  currentSection = this;
}

GmpSection::~GmpSection() { currentSection = outer; }

void abandonGmpSection(GmpSection& section) {
  while (section.blocks.next != &section.blocks) {
    GmpBlock* block = section.blocks.next;
    unlink(block);
    std::free(block);
  }
}

}  // namespace dsig
