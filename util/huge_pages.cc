#include "util/huge_pages.h"

#include <sys/mman.h>

#include "util/alloc.h"

namespace varn {

void* allocate_huge_pages(size_t size) {
  // Mapped with a huge page of slack, then trimmed to an aligned start, so
  // that every whole huge page of the block can be one.
  size_t mapped = size + huge_page_size;
  if (mapped < size) report_allocation_failure(size);
  void* area = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) report_allocation_failure(size);
  uintptr_t start = reinterpret_cast<uintptr_t>(area);
  uintptr_t aligned = (start + huge_page_size - 1) & ~(uintptr_t{huge_page_size} - 1);
  if (aligned > start) munmap(area, aligned - start);
  uintptr_t end = start + mapped;
  uintptr_t block_end = aligned + ((size + 4095) & ~size_t{4095});
  if (end > block_end) munmap(reinterpret_cast<void*>(block_end), end - block_end);
  void* block = reinterpret_cast<void*>(aligned);
  // Advice only: without huge pages the block works the same.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void free_huge_pages(void* block, size_t size) { munmap(block, size); }

}  // namespace varn
