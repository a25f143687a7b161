#pragma once

#include <cstddef>

namespace tarn::platform::memory {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages once
// they are touched: a large buffer then costs one page fault per 2 MiB instead of per 4 KiB.
// Call it before writing into the range. Only a hint; smaller ranges are left alone.
void prefer_huge_pages(void* data, std::size_t size);

} // namespace tarn::platform::memory
