#pragma once

#include <gtest/gtest.h>

#include "platform/keychain/keychain.hpp"
#include "support/secret_service.hpp"
#include "sync/auth/sync_secrets.hpp"

namespace tarn::sync::auth::testing {

// A private Secret Service in which the sync auth state's entry starts out absent.
class AuthStateKeychainTest : public tarn::testing::SecretServiceTest {
protected:
    void SetUp() override {
        SecretServiceTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(raw_entry().delete_password());
    }

    // The entry the auth state is kept in, read and written behind the store's back.
    static platform::keychain::Entry raw_entry() {
        return *platform::keychain::Entry::open(auth_state_service(), kAuthStateAccount);
    }
};

} // namespace tarn::sync::auth::testing
