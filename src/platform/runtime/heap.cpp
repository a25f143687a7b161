/*
 * Fixes two of glibc's malloc limits; setting either one also ends the sliding adjustment glibc
 * makes by itself.
 */
#include "platform/runtime/heap.hpp"

#include <malloc.h>

namespace tarn::platform::runtime {

namespace {

constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 2 * kMmapThreshold;

} // namespace

void keep_freed_heap_for_reuse() {
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

} // namespace tarn::platform::runtime
