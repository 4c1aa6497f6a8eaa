// Preloaded into the program (LD_PRELOAD) by the tests of failed
// allocations: the global operator new throws std::bad_alloc from its n-th
// call on (counted from 0), n taken from PION_TEST_FAILING_ALLOCATION; with
// no such variable it never fails. The other allocations go to malloc.

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

long failingFrom() {
  const char* text = std::getenv("PION_TEST_FAILING_ALLOCATION");
  return text == nullptr ? -1 : std::atol(text);
}

void* allocate(std::size_t size) {
  static const long firstFailing = failingFrom();
  static long calls = 0;
  if (firstFailing >= 0 && calls++ >= firstFailing) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
