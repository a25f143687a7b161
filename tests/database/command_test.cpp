/*
 * Checks that the registry built by the command table contains "app_db_prepare".
 */
#include <gtest/gtest.h>

#include "app/commands/table.hpp"

namespace tarn {
namespace {

TEST(AppDbCommands, PrepareIsRoutedByTheCommandTable) {
    EXPECT_TRUE(app::commands::build_command_registry().contains("app_db_prepare"));
}

}  // namespace
}  // namespace tarn
