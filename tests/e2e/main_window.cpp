#include "main_window.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::e2e {

namespace {

std::string window_class() {
    return std::filesystem::path(TARN_APP_BINARY).filename().string();
}

} // namespace

Result<testing::X11WindowId> find_main_window(testing::X11Display& display) {
    const std::string instance = window_class();
    const auto windows = display.find_windows("Vesk Tarn", instance);
    if (windows.size() != 1) {
        return fail(fmt::format("{} top-level windows titled \"Vesk Tarn\" of class {}",
                                windows.size(), instance));
    }
    return windows.front();
}

Result<MainWindow> open_main_window() {
    TARN_TRY(display, testing::X11Display::open());
    TARN_TRY(window, find_main_window(display));
    return MainWindow{std::move(display), window};
}

Result<testing::X11WindowState>
wait_for_window(testing::X11Display& display, testing::X11WindowId window,
                const std::function<bool(const testing::X11WindowState&)>& holds) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (true) {
        auto state = display.state(window);
        if (!state || holds(*state) || std::chrono::steady_clock::now() >= deadline) {
            return state;
        }
        std::this_thread::sleep_for(20ms);
    }
}

Result<testing::X11WindowId> wait_for_dialog(testing::X11Display& display, std::string_view title) {
    using namespace std::chrono_literals;
    const std::string instance = window_class();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = display.find_windows(title, instance);
        if (windows.size() == 1) {
            if (auto state = display.state(windows.front()); state && state->viewable) {
                return windows.front();
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return fail(fmt::format("no dialog titled \"{}\" of class {}", title, instance));
}

} // namespace tarn::e2e
