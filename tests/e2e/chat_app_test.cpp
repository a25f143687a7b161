#include "chat_app_test.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tarn::e2e {

void ChatAppTest::SetUp() {
    AppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    chat_ = std::make_unique<testing::ChatSession>(session(), provider_);
    ASSERT_NO_FATAL_FAILURE(chat_->open_main_screen());
}

std::vector<std::string> ChatAppTest::chat_request_bodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : provider_.requests()) {
        if (request.target.ends_with("/chat/completions") &&
            request.body.find(R"("model":"fake-chat")") != std::string::npos) {
            bodies.push_back(request.body);
        }
    }
    return bodies;
}

void ChatAppTest::resize(WindowSize size) {
    auto rect = driver().set_window_size(size.width, size.height);
    ASSERT_TRUE(rect) << rect.error();
    chat().wait_for(fmt::format("window.innerWidth === {} && window.innerHeight === {}", size.width,
                                size.height));
}

} // namespace tarn::e2e
