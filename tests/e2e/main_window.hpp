#pragma once

#include <functional>
#include <string_view>

#include "platform/result.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {

// The application's own top-level window: titled "Vesk Tarn", of the program's window class.
Result<testing::X11WindowId> find_main_window(testing::X11Display& display);

struct MainWindow {
    testing::X11Display display;
    testing::X11WindowId window;
};

// Opens the X display and finds the application's window on it.
Result<MainWindow> open_main_window();

// Polls the window until `holds` or ten seconds pass, and returns the last state seen; the X
// server applies changes asynchronously.
Result<testing::X11WindowState>
wait_for_window(testing::X11Display& display, testing::X11WindowId window,
                const std::function<bool(const testing::X11WindowState&)>& holds);

// The application's native dialog titled `title` (a file or folder chooser), once it is shown;
// a failure after twenty seconds without one.
Result<testing::X11WindowId> wait_for_dialog(testing::X11Display& display, std::string_view title);

} // namespace tarn::e2e
