#include "base/scratch.h"

#include <gmp.h>

#include <cstdlib>

namespace dsig {

namespace {

// Every block that GMP holds is linked here, so that the blocks of a call cut
// short by a refusal can be released: GMP is only called inside a section and
// frees its scratch before it returns. GMP's C frames carry unwind tables on
// the platforms this builds on, so the refusal passes through them; the
// blocks they held are all that it leaves behind.
struct alignas(16) BlockHeader {
  BlockHeader* previous;
  BlockHeader* next;
};

BlockHeader sectionBlocks{&sectionBlocks, &sectionBlocks};
bool inSection = false;

void link(BlockHeader* block) {
  block->previous = &sectionBlocks;
  block->next = sectionBlocks.next;
  sectionBlocks.next->previous = block;
  sectionBlocks.next = block;
}

void unlink(BlockHeader* block) {
  block->previous->next = block->next;
  block->next->previous = block->previous;
}

// GMP cannot be given nothing: outside a section the run ends with 853.
[[noreturn]] void refuse(std::size_t size) {
  if (inSection) throw GmpScratchRefused{};
  outOfHeapFor(static_cast<int64_t>(size));
}

BlockHeader* headerOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void* allocate(std::size_t size) {
  if (!withinAllocationLimit(static_cast<int64_t>(size))) refuse(size);
  auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (block == nullptr) refuse(size);
  link(block);
  return block + 1;
}

void* reallocate(void* old, std::size_t, std::size_t size) {
  if (!withinAllocationLimit(static_cast<int64_t>(size))) refuse(size);
  BlockHeader* header = headerOf(old);
  unlink(header);
  auto* block = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + size));
  if (block == nullptr) {
    link(header);
    refuse(size);
  }
  link(block);
  return block + 1;
}

void release(void* block, std::size_t) {
  BlockHeader* header = headerOf(block);
  unlink(header);
  std::free(header);
}

}  // namespace

void enterGmpSection() {
  static bool installed = false;
  if (!installed) {
    mp_set_memory_functions(allocate, reallocate, release);
    installed = true;
  }
  inSection = true;
}

void leaveGmpSection() { inSection = false; }

void abandonGmpSection() {
  while (sectionBlocks.next != &sectionBlocks) {
    BlockHeader* block = sectionBlocks.next;
    unlink(block);
    std::free(block);
  }
  inSection = false;
}

}  // namespace dsig
