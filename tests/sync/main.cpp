#include <gtest/gtest.h>

#include <string_view>

#include "crash_child.hpp"

// Besides the tests, the binary doubles as the child process the crash tests kill.
int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == tarn::sync::crash::kChildFlag) {
        return tarn::sync::crash::run_crash_child(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
