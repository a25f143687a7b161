#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "support/app_session.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {

// The application's own top-level window: titled "Vesk Tarn", of the program's window class.
Result<testing::X11WindowId> find_main_window(testing::X11Display& display);

struct MainWindow {
    testing::X11Display display;
    testing::X11WindowId window;
};

// Opens the session's X display and finds the application's window on it.
Result<MainWindow> open_main_window(const testing::AppSession& app);

// Polls the window until `holds` or ten seconds pass, and returns the last state seen; the X
// server applies changes asynchronously.
Result<testing::X11WindowState>
wait_for_window(testing::X11Display& display, testing::X11WindowId window,
                const std::function<bool(const testing::X11WindowState&)>& holds);

// The application's native dialog titled `title` (a file or folder chooser), once it is shown;
// a failure after twenty seconds without one.
Result<testing::X11WindowId> wait_for_dialog(testing::X11Display& display, std::string_view title);

// Presses `keys` in the dialog titled `title` once it is shown, and again while it stays open:
// keys that reach a dialog still setting itself up on a loaded machine can be lost. A failure
// when it is still open after twenty seconds.
Status press_until_closed(testing::X11Display& display, std::string_view title,
                          const std::vector<std::string>& keys);

// The keys that open the file `name` (letters, digits and dots) of the home folder in a file
// chooser: typed as "~/name" into its location entry, over anything typed there before.
std::vector<std::string> home_file_keys(std::string_view name);

} // namespace tarn::e2e
