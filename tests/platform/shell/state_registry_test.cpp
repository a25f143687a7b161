/*
 * Checks a registry that holds one shared object for each C++ type: manage() hands an object in,
 * and get<T>() gives back a pointer to that same object, or null when nothing of type T was handed
 * in. The tests compare pointers, so they prove identity and not just equal contents. They also
 * read from several threads at once and expect a second object of a type to end the process.
 */
#include "platform/shell/state_registry.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace state_registry_test {

struct WorkspaceState {
    std::string root;
};

struct SessionManager {
    int sessions = 0;
};

// Same layout as WorkspaceState, different type.
struct OtherWorkspaceState {
    std::string root;
};

} // namespace state_registry_test

namespace tarn::platform::shell {
namespace {

using state_registry_test::OtherWorkspaceState;
using state_registry_test::SessionManager;
using state_registry_test::WorkspaceState;

TEST(StateRegistry, LooksStatesUpByTheirExactType) {
    StateRegistry registry;
    auto workspace = std::make_shared<WorkspaceState>(WorkspaceState{"/w"});
    auto sessions = std::make_shared<SessionManager>();
    registry.manage(workspace);
    registry.manage(sessions);

    EXPECT_EQ(registry.get<WorkspaceState>(), workspace);
    EXPECT_EQ(registry.get<SessionManager>(), sessions);
    EXPECT_EQ(registry.get<OtherWorkspaceState>(), nullptr);
    EXPECT_EQ(registry.get<int>(), nullptr);
}

TEST(StateRegistry, SharesTheObjectRatherThanACopy) {
    StateRegistry registry;
    registry.manage(std::make_shared<SessionManager>());
    registry.get<SessionManager>()->sessions = 3;
    EXPECT_EQ(registry.get<SessionManager>()->sessions, 3);
}

TEST(StateRegistry, ConcurrentReadersSeeTheSameObject) {
    StateRegistry registry;
    auto workspace = std::make_shared<WorkspaceState>();
    registry.manage(workspace);
    std::vector<std::thread> readers;
    // Sized before any thread starts, so the vector does not reallocate and each thread adds to
    // its own element.
    std::vector<int> matches(8, 0);
    for (int i = 0; i < 8; ++i) {
        // The index is copied because the loop changes it while the threads run.
        readers.emplace_back([&, i] {
            for (int n = 0; n < 1000; ++n) {
                matches[i] += registry.get<WorkspaceState>() == workspace ? 1 : 0;
            }
        });
    }
    // Joining first makes the counts complete and visible to this thread before they are read.
    for (auto& reader : readers) {
        reader.join();
    }
    for (int count : matches) {
        EXPECT_EQ(count, 1000);
    }
}

TEST(StateRegistryDeathTest, SecondRegistrationOfATypeIsFatal) {
    // This style runs the test anew in a fresh child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            StateRegistry registry;
            registry.manage(std::make_shared<WorkspaceState>());
            registry.manage(std::make_shared<WorkspaceState>());
        },
        "is already managed");
}

} // namespace
} // namespace tarn::platform::shell
