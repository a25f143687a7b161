/*
 * Checks should_use_direct_renderer against made-up device folders and a user's choice: the answer
 * is true only when no render node is found and the user has set nothing.
 */
#include "platform/shell/renderer.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace tarn::platform::shell {
namespace {

TEST(Renderer, DirectOnlyWithoutARenderNodeAndWithoutTheUsersChoice) {
    testing::TempDir empty;
    testing::TempDir card_only;
    std::ofstream(card_only.path() / "card0").put('\n');
    testing::TempDir with_gpu;
    std::ofstream(with_gpu.path() / "card0").put('\n');
    std::ofstream(with_gpu.path() / "renderD128").put('\n');
    const auto missing = empty.path() / "no-such-dir";

    struct Case {
        std::filesystem::path dri_dir;
        const char* user_choice;
        bool direct;
    };
    // A card0 entry alone does not count as a render node; renderD128 does. A null choice means
    // unset, and either value tried, "0" or "1", turns the answer to false even where the folder
    // is missing.
    const Case cases[] = {
        {missing, nullptr, true},
        {empty.path(), nullptr, true},
        {card_only.path(), nullptr, true},
        {with_gpu.path(), nullptr, false},
        {missing, "0", false},
        {missing, "1", false},
    };
    for (const auto& [dri_dir, user_choice, direct] : cases) {
        EXPECT_EQ(should_use_direct_renderer(dri_dir, user_choice), direct)
            << dri_dir << " " << (user_choice ? user_choice : "(unset)");
    }
}

} // namespace
} // namespace tarn::platform::shell
