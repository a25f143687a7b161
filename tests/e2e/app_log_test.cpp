/*
 * Checks the application log from both ends: an event sent from the page must come back as one
 * line of the log file, and the version the app reports must be logged exactly once.
 */
#include <fstream>
#include <string>
#include <vector>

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

TEST_F(AppLogTest, TheLogNamesTheVersionTheWindowShows) {
    const auto version = invoke("plugin:app|version");
    ASSERT_TRUE(version.ok && version.value.is_string()) << version.value;
    std::ifstream file(app_log_file());
    std::vector<std::string> logged;
    for (std::string line; std::getline(file, line);) {
        // Parsing with exceptions off turns a broken line into a discarded value, which is not an
        // object, so it gets an empty message and is passed over.
        const Json entry = Json::parse(line, nullptr, false);
        const std::string message = entry.is_object() ? entry.value("message", "") : "";
        if (message.starts_with("[app-log] app version ")) {
            logged.push_back(message);
        }
    }
    // Comparing whole vectors also fixes the count: no version line, or a second one, fails just
    // as a wrong version does.
    EXPECT_EQ(logged, std::vector<std::string>{"[app-log] app version " +
                                               version.value.get<std::string>()});
}

} // namespace
} // namespace tarn::e2e
