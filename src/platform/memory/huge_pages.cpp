#include "platform/memory/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace tarn::platform::memory {

void prefer_huge_pages(void* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (first < last) {
        // A refusal only means ordinary pages.
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

} // namespace tarn::platform::memory
