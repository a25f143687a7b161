#pragma once

namespace tarn::platform::runtime {

// Sets the heap where glibc's own sliding limits end once the process has freed one block of
// their largest size: blocks under 32 MiB come from the heap, and up to 64 MiB of freed heap is
// kept for reuse instead of handed back at each free. Large answers take and free tens of MiB in
// a row, and every fresh page costs a fault and its zeroing. Call once, before other threads.
void keep_freed_heap_for_reuse();

} // namespace tarn::platform::runtime
