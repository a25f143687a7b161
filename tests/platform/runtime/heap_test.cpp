#include "platform/runtime/heap.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace tarn::platform::runtime {
namespace {

// Writes every byte of `count` fresh blocks of `size`, frees them, and answers the page faults
// this thread took on the way.
long faults_filling(std::size_t count, std::size_t size) {
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (std::size_t i = 0; i < count; ++i) {
            blocks.emplace_back(new char[size]);
            std::memset(blocks.back().get(), 1, size);
        }
    }
    rusage after{};
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
}

// A large answer's parts, written, freed and written again: the second time the freed heap
// serves them, without a fault per page.
TEST(Heap, FreedPartsOfALargeAnswerAreUsedAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own heap";
#endif
    keep_freed_heap_for_reuse();
    constexpr std::size_t kParts = 100;
    constexpr std::size_t kPartBytes = 320 * 1024;
    const long first = faults_filling(kParts, kPartBytes);
    const long again = faults_filling(kParts, kPartBytes);
    EXPECT_GT(first, static_cast<long>(kParts * kPartBytes / 4096 / 2));
    EXPECT_LT(again, first / 10);
}

} // namespace
} // namespace tarn::platform::runtime
