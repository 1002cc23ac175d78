#include "common/heap_settings.h"

#include <malloc.h>

// A page's first touch is a fault, and in a virtual machine a dear one.
// glibc maps a large block afresh for each request and each thread's arena
// faults in its own pages: the monitor's first view search took 26 to 32 ms
// against 5 ms later; with one arena and large blocks kept, 15 to 18 ms.
void keep_large_blocks() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void give_back_free_pages() { malloc_trim(0); }
