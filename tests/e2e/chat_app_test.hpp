#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_test.hpp"
#include "fakes/fake_model_provider.hpp"
#include "support/chat_session.hpp"

namespace tarn::e2e {

// A fresh run of the application on the main screen, its only provider a loopback fake.
class ChatAppTest : public AppTest {
protected:
    void SetUp() override;

    testing::ChatSession& chat() { return *chat_; }
    testing::FakeModelProvider& provider() { return provider_; }
    // The bodies of the chat model's requests, in order.
    std::vector<std::string> chat_request_bodies() const;

private:
    testing::FakeModelProvider provider_;
    std::unique_ptr<testing::ChatSession> chat_;
};

} // namespace tarn::e2e
