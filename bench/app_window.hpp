#pragma once

#include <memory>

#include "support/app_session.hpp"

namespace tarn::bench {

// Holds once the app's page can take bridge calls.
inline constexpr const char* kAppReady =
    "document.readyState === 'complete' && typeof window.__TARN_IPC__ === 'object'";

// The app in a window of its own, driven through WebDriver, ready for bridge calls.
inline Result<std::unique_ptr<testing::AppSession>>
start_app_window(testing::FolderLayout folders = testing::FolderLayout::Apart) {
    return testing::AppSession::start({TARN_APP_BINARY, {"--automation"}, kAppReady, folders});
}

} // namespace tarn::bench
