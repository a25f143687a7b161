#include "main_window.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::e2e {

Result<testing::X11WindowId> find_main_window(testing::X11Display& display) {
    const std::string instance = std::filesystem::path(TARN_APP_BINARY).filename().string();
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

} // namespace tarn::e2e
