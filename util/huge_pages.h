// Memory for large tables that are read at random, such as hash sets of
// millions of entries: backed by huge pages where the system allows, so
// that lookups miss the address-translation cache far less often.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace varn {

constexpr size_t huge_page_size = size_t{2} << 20;

// Whether a request of SIZE bytes is large enough for a mapping of its own.
constexpr bool wants_huge_pages(size_t size) { return size >= huge_page_size; }

// SIZE bytes, zeroed, aligned to a huge page and marked for huge pages;
// ends the run when memory runs out.  Released with free_huge_pages and the
// same size.
void* allocate_huge_pages(size_t size);
void free_huge_pages(void* block, size_t size);

// A standard allocator that maps large arrays with allocate_huge_pages and
// takes everything else from operator new.
template <typename T>
struct Huge_page_allocator {
  using value_type = T;

  Huge_page_allocator() = default;
  template <typename U>
  Huge_page_allocator(const Huge_page_allocator<U>&) {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    size_t size = count * sizeof(T);
    if (wants_huge_pages(size)) return static_cast<T*>(allocate_huge_pages(size));
    return static_cast<T*>(::operator new(size, std::align_val_t{alignof(T)}));
  }

  void deallocate(T* block, size_t count) {
    size_t size = count * sizeof(T);
    if (wants_huge_pages(size))
      free_huge_pages(block, size);
    else
      ::operator delete(block, std::align_val_t{alignof(T)});
  }

  template <typename U>
  bool operator==(const Huge_page_allocator<U>&) const {
    return true;
  }
};

}  // namespace varn
