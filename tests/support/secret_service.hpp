#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "process.hpp"
#include "temp_dir.hpp"

namespace tarn::testing {

// A private session bus with an unlocked gnome-keyring Secret Service, started once per test
// process. Its bus address and folders replace the process's own environment, so keychain code
// must not have touched the session bus before. Both daemons stop when the process exits.
class PrivateSecretService {
public:
    // Starts the service on first call.
    static const PrivateSecretService& instance();

    bool ready() const { return failure_.empty(); }
    // Why the service could not start; empty when it runs.
    const std::string& failure() const { return failure_; }

    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

private:
    PrivateSecretService();
    std::string start();

    std::unique_ptr<TempDir> root_;
    std::optional<ChildProcess> bus_;
    pid_t keyring_pid_ = -1;
    std::string failure_;
};

// Base of tests that use the keychain: runs them against the private Secret Service, or skips
// them with the reason when it cannot start.
class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& service = PrivateSecretService::instance();
        if (!service.ready()) {
            GTEST_SKIP() << "no Secret Service: " << service.failure();
        }
    }
};

}  // namespace tarn::testing
