#include <gtest/gtest.h>

#include "fakes/fake_trellin.hpp"
#include "fakes/http_server.hpp"
#include "platform/runtime/runtime.hpp"
#include "remote/pairing/base_url.hpp"
#include "remote/pairing/detection.hpp"

namespace tarn::remote::pairing {
namespace {

struct NormalizeCase {
    std::optional<std::string> input;
    std::optional<std::string> expected; // none: refused
};

TEST(TrellinBaseUrl, IsTrimmedDefaultedAndChecked) {
    const std::vector<NormalizeCase> cases{
        {std::nullopt, "http://127.0.0.1:3939"},
        {"", "http://127.0.0.1:3939"},
        {" \t ", "http://127.0.0.1:3939"},
        {"  http://127.0.0.1:3939///", "http://127.0.0.1:3939"},
        {"https://Trellin.Local:8443/api/", "https://Trellin.Local:8443/api"},
        {"http://127.0.0.1:3939/x?y=1", "http://127.0.0.1:3939/x?y=1"},
        {"127.0.0.1:3939", std::nullopt},
        {"ftp://127.0.0.1:3939", std::nullopt},
        {"http://user:secret@127.0.0.1:3939", std::nullopt},
        {"http://user@127.0.0.1:3939", std::nullopt},
        {"///", std::nullopt},
    };
    for (const auto& item : cases) {
        const auto normalized = normalize_trellin_base_url(item.input);
        if (item.expected) {
            ASSERT_TRUE(normalized) << item.input.value_or("(none)") << ": " << normalized.error();
            EXPECT_EQ(*normalized, *item.expected);
        } else {
            ASSERT_FALSE(normalized) << item.input.value_or("(none)");
            EXPECT_EQ(normalized.error(), "Vesk Trellin URL is invalid.");
        }
    }
}

class TrellinDetection : public ::testing::Test {
protected:
    Result<TrellinVersionInfo> detect(std::optional<std::string> base_url) {
        return runtime_.block_on(detect_trellin_runtime(std::move(base_url)));
    }

    platform::runtime::Runtime runtime_{2, 1};
    testing::FakeTrellin trellin_;
};

TEST_F(TrellinDetection, ReturnsTheServicesRecordWithItsSevenKeys) {
    Json record = testing::FakeTrellin::version_record("vesk-trellin", "9.9.9-unreleased");
    record["extra"] = "ignored";
    trellin_.set_version_answer(200, record.dump());
    const auto info = detect(trellin_.url() + "//");
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(
        json::write(*info).dump(),
        R"({"object":"vesk.trellin.version","name":"vesk-trellin","version":"9.9.9-unreleased",)"
        R"("commit":"4be1c0d","buildDate":"2026-11-02T10:00:00Z","goVersion":"go1.23.4",)"
        R"("platform":"linux/amd64"})");
}

TEST_F(TrellinDetection, RefusesOtherServicesAndBadAnswers) {
    Json without_go = testing::FakeTrellin::version_record();
    without_go.erase("goVersion");
    Json number_version = testing::FakeTrellin::version_record();
    number_version["version"] = 4;
    const std::vector<std::tuple<int, std::string, std::string>> cases{
        {200, testing::FakeTrellin::version_record("Vesk-Trellin").dump(),
         "Vesk Trellin was not found."},
        {200, testing::FakeTrellin::version_record("vesk-trellin ").dump(),
         "Vesk Trellin was not found."},
        {404, "{}", "Vesk Trellin was not found."},
        {200, without_go.dump(), "Vesk Trellin did not return a valid response."},
        {200, number_version.dump(), "Vesk Trellin did not return a valid response."},
        {200, R"({"name":"vesk-trellin","name":"vesk-trellin"})",
         "Vesk Trellin did not return a valid response."},
        {200, testing::FakeTrellin::version_record().dump() + " trailing",
         "Vesk Trellin did not return a valid response."},
        {200, "[1,2,3,4,5,6,7]", "Vesk Trellin did not return a valid response."},
    };
    for (const auto& [status, body, message] : cases) {
        trellin_.set_version_answer(status, body);
        const auto info = detect(trellin_.url());
        ASSERT_FALSE(info) << body;
        EXPECT_EQ(info.error(), message) << body;
    }
}

TEST_F(TrellinDetection, NothingListeningIsNotFound) {
    const testing::RefusingPort refusing;
    const auto info = detect(refusing.url(""));
    ASSERT_FALSE(info);
    EXPECT_EQ(info.error(), "Vesk Trellin was not found.");
    EXPECT_EQ(detect("ftp://127.0.0.1:3939").error(), "Vesk Trellin URL is invalid.");
}

} // namespace
} // namespace tarn::remote::pairing
