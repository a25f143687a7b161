#include <fstream>
#include <string>
#include <vector>

#include "e2e/app_test.hpp"

namespace tarn::e2e {
namespace {

using AppLogTest = AppTest;

std::vector<Json> log_entries(const std::filesystem::path& file_path, std::string_view event) {
    std::ifstream file(file_path);
    std::vector<Json> entries;
    std::string line;
    while (std::getline(file, line)) {
        Json entry = Json::parse(line, nullptr, false);
        if (entry.is_object() && entry.value("event", "") == event) {
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

TEST_F(AppLogTest, PageEventIsWrittenToTheAppLogAsAFrontendLine) {
    const Json entry = {{"level", "warn"},
                        {"target", "e2e.page"},
                        {"event", "e2e.page-event"},
                        {"message", "written from the page"},
                        {"context", {{"attempt", 2}, {"tags", {"a", "b"}}}}};
    EXPECT_EQ(invoke("app_log_event", {{"entry", entry}}), resolved(nullptr));

    const auto log = session().desktop().data_home() / "VeskTarn" / "logs" / "app.log";
    EXPECT_EQ(invoke("app_get_log_path"), resolved(log.string()));
    const auto lines = log_entries(log, "e2e.page-event");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["source"], "frontend");
    EXPECT_EQ(lines[0]["target"], "e2e.page");
    EXPECT_EQ(lines[0]["message"], "written from the page");
    EXPECT_EQ(unordered(lines[0]["context"]), unordered(entry["context"]));
    EXPECT_TRUE(lines[0]["ts"].is_string());
}

} // namespace
} // namespace tarn::e2e
