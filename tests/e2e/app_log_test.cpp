#include "app_test.hpp"

namespace tarn::e2e {
namespace {

using AppLogTest = AppTest;

TEST_F(AppLogTest, PageEventIsWrittenToTheAppLogAsAFrontendLine) {
    const Json entry = {{"level", "warn"},
                        {"target", "e2e.page"},
                        {"event", "e2e.page-event"},
                        {"message", "written from the page"},
                        {"context", {{"attempt", 2}, {"tags", {"a", "b"}}}}};
    EXPECT_EQ(invoke("app_log_event", {{"entry", entry}}), resolved(nullptr));

    EXPECT_EQ(invoke("app_get_log_path"), resolved(app_log_file().string()));
    const auto lines = app_log_entries("e2e.page-event");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["source"], "frontend");
    EXPECT_EQ(lines[0]["target"], "e2e.page");
    EXPECT_EQ(lines[0]["message"], "written from the page");
    EXPECT_EQ(unordered(lines[0]["context"]), unordered(entry["context"]));
    EXPECT_TRUE(lines[0]["ts"].is_string());
}

} // namespace
} // namespace tarn::e2e
