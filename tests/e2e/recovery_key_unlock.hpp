#pragma once

#include <string_view>

#include "platform/json/json.hpp"
#include "support/app_session.hpp"

namespace tarn::e2e {

// Unlocks a signed-in device that waits for access: types `recovery_key` into the Data Sync tab's
// unlock card and presses Continue.
void unlock_with_recovery_key(testing::AppSession& app, std::string_view recovery_key);

} // namespace tarn::e2e
