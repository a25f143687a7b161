#include "chat_app_test.hpp"

namespace tarn::e2e {

void ChatAppTest::SetUp() {
    AppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    chat_ = std::make_unique<testing::ChatSession>(session(), provider_);
    ASSERT_NO_FATAL_FAILURE(chat_->open_main_screen());
}

} // namespace tarn::e2e
