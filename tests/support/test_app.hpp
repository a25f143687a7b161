#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/context.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/shell/app.hpp"

namespace tarn::testing {

// A built application (runtime started, no event loop) for code that needs an AppHandle. The
// test's thread stands in for the main thread.
class TestApp {
public:
    explicit TestApp(const std::function<void(platform::shell::Builder&)>& configure = {}) {
        platform::runtime::mark_main_thread();
        platform::shell::Builder builder;
        if (configure) {
            configure(builder);
        }
        auto built = builder.build(app::make_context());
        EXPECT_TRUE(built.has_value()) << (built ? "" : built.error());
        if (built) {
            app_.emplace(std::move(*built));
        }
    }

    // Tasks still holding the handle finish or are dropped here, not on a runtime thread.
    ~TestApp() {
        if (app_) {
            app_->handle().runtime().shutdown();
        }
    }

    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    platform::shell::AppHandle handle() const { return app_->handle(); }

private:
    std::optional<platform::shell::App> app_;
};

} // namespace tarn::testing
