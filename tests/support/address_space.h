// Limits on a test process's address space, relative to what it maps
// already (a sanitizer's shadow, for one), so that a limit means the same
// in every build.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace varn_test {

// Limits the process's address space to what it maps now and EXTRA bytes
// more; false when that cannot be done.
inline bool limit_address_space_beyond_mapped(uint64_t extra) {
  long pages = 0;
  FILE* statm = fopen("/proc/self/statm", "r");
  if (statm == nullptr) return false;
  bool read = fscanf(statm, "%ld", &pages) == 1;
  fclose(statm);
  if (!read) return false;
  rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
  struct rlimit rl = {limit, limit};
  return setrlimit(RLIMIT_AS, &rl) == 0;
}

}  // namespace varn_test
