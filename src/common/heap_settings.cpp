#include "common/heap_settings.h"

#include <malloc.h>

#include <atomic>
#include <chrono>

// A page's first touch is a fault, and in a virtual machine a dear one.
// glibc maps a large block afresh for each request and each thread's arena
// faults in its own pages: the monitor's first view search took 26 to 32 ms
// against 5 ms later; with one arena and large blocks kept, 15 to 18 ms.
void keep_large_blocks() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

namespace {
using steady = std::chrono::steady_clock;
std::atomic<steady::rep> trim_every{0};
std::atomic<steady::rep> last_trim{0};
}  // namespace

void give_back_free_pages_at_most_every(double seconds) {
  trim_every =
      std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds)).count();
}

void give_back_free_pages() {
  const steady::rep now = steady::now().time_since_epoch().count();
  steady::rep last = last_trim;
  if (trim_every > 0 && now - last < trim_every) return;
  // One of the cameras asking at once trims; the others need not.
  if (!last_trim.compare_exchange_strong(last, now)) return;
  malloc_trim(0);
}
