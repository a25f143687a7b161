#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

struct _XDisplay;

namespace tarn::testing {

using X11WindowId = unsigned long;

struct X11WindowState {
    bool viewable = false; // mapped, with all its ancestors
    int width = 0;
    int height = 0;
    std::optional<int> min_width; // from the size hints the program set
    std::optional<int> min_height;
};

// A connection to an X display, to look at windows as a window manager does.
class X11Display {
public:
    // `name` as DISPLAY names it (":N").
    static Result<X11Display> open(const std::string& name);

    X11Display(X11Display&& other) noexcept;
    X11Display& operator=(X11Display&&) = delete;
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;
    ~X11Display();

    // Top-level windows with this title whose WM_CLASS instance name is `instance`.
    std::vector<X11WindowId> find_windows(std::string_view title, std::string_view instance);

    Result<X11WindowState> state(X11WindowId window);

    // Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW).
    Status request_close(X11WindowId window);

    // Gives the window the input focus and presses keys there as the keyboard would (XTest).
    // Each key is an X keysym name, optionally after "ctrl+", "alt+" or "shift+" ("alt+o",
    // "Return").
    Status press_keys(X11WindowId window, const std::vector<std::string>& keys);

private:
    explicit X11Display(_XDisplay* display) : display_(display) {}

    _XDisplay* display_;
};

} // namespace tarn::testing
