// The program's own operator new: a request that cannot be met ends the run
// with outOfHeap and its size, as the program's own storage does, instead
// of throwing bad_alloc, which may itself find no memory and abort. Linked
// into the program alone; the nothrow forms still give a null pointer.

#include <cstdlib>
#include <new>

#include "filter/streams/storage.h"

void* operator new(std::size_t size) {
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  dsig::outOfHeapFor(static_cast<int64_t>(size));
}

void* operator new[](std::size_t size) { return ::operator new(size); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
