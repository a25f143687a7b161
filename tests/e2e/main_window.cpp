/*
 * Finds the application's windows on the session's X display, waits for their state to change and
 * types into its dialogs. A window is looked up by its title together with the program's class,
 * and a lookup succeeds on exactly one match. The waits poll against a steady-clock deadline.
 * `press_until_closed` builds on `wait_for_dialog`, and `home_file_keys` makes a key list of the
 * kind it takes.
 */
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
    // Several matches fail just as none does, since taking one could address the wrong window; the
    // count in the message tells the cases apart.
    if (windows.size() != 1) {
        return fail(fmt::format("{} top-level windows titled \"Vesk Tarn\" of class {}",
                                windows.size(), instance));
    }
    return windows.front();
}

Result<MainWindow> open_main_window(const testing::AppSession& app) {
    TARN_TRY(display, testing::X11Display::open(app.desktop().display()));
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
        // The failed read is tested first, because `holds` needs a state to look at. Reaching the
        // deadline still returns the last state as a success, so callers have to check their
        // condition on the result.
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
            // A dialog can exist before it is shown, so it counts once it is viewable. A failed
            // read just leads to another try.
            if (auto state = display.state(windows.front()); state && state->viewable) {
                return windows.front();
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    return fail(fmt::format("no dialog titled \"{}\" of class {}", title, instance));
}

Status press_until_closed(testing::X11Display& display, std::string_view title,
                          const std::vector<std::string>& keys) {
    using namespace std::chrono_literals;
    TARN_TRY(dialog, wait_for_dialog(display, title));
    // A state that cannot be read counts as closed, as happens once the window is gone.
    const auto open = [&display, dialog] {
        const auto state = display.state(dialog);
        return state && state->viewable;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (open()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return fail(fmt::format("the dialog \"{}\" stayed open", title));
        }
        // A press that fails because the dialog closed meanwhile is no error, hence the second
        // look at `open`.
        if (auto pressed = display.press_keys(dialog, keys); !pressed && open()) {
            return pressed;
        }
        // Gives the dialog four seconds to act before the keys are sent again. The deadline is
        // checked between rounds, so a failure can come a few seconds after it.
        const auto answered = std::chrono::steady_clock::now() + 4s;
        while (open() && std::chrono::steady_clock::now() < answered) {
            std::this_thread::sleep_for(50ms);
        }
    }
    return {};
}

std::vector<std::string> home_file_keys(std::string_view name) {
    // "~" opens the location entry with itself in it; in an entry already open it replaces the
    // selected text.
    std::vector<std::string> keys = {"ctrl+a", "asciitilde", "slash"};
    // Letters and digits are their own key names, but a dot needs its X name. For `a.md` the keys
    // after the slash are a, period, m, d and Return.
    for (const char c : name) {
        keys.push_back(c == '.' ? "period" : std::string(1, c));
    }
    keys.push_back("Return");
    return keys;
}

} // namespace tarn::e2e
