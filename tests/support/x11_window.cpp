/*
 * Finds top-level windows on an X display, reads their state, and closes them or types into them
 * over the connection an `X11Display` owns. Callers open a display, take ids from `find_windows`
 * and pass them to the other methods. An id does not keep its window alive, so X errors are
 * ignored for the whole process and failures are read from return values. Typing goes through
 * `focus`, then `parse_chord` and `press_chord` for each key.
 */
#include "x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
// Xlib's macro of that name would shadow tarn::Status.
#undef Status

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "platform/try.hpp"

namespace tarn::testing {

namespace {

// Windows may vanish while we look at them; Xlib's default handler would end the test.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

std::optional<std::string> utf8_property(Display* display, Window window, const char* name) {
    const Atom property = XInternAtom(display, name, False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so at most 4096 bytes are read and a longer text is cut.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, utf8, &type, &format, &count,
                           &remaining, &data) != Success ||
        data == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> text;
    // A property of another type or width counts as absent, but its data is still freed below.
    if (type == utf8 && format == 8) {
        text = std::string(reinterpret_cast<char*>(data), count);
    }
    XFree(data);
    return text;
}

// Prefers the UTF-8 title of newer window manager conventions and falls back to WM_NAME, which
// XFetchName reads.
std::optional<std::string> window_title(Display* display, Window window) {
    if (auto title = utf8_property(display, window, "_NET_WM_NAME")) {
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) {
        return std::nullopt;
    }
    std::string title(name);
    XFree(name);
    return title;
}

std::optional<std::string> class_instance(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    std::optional<std::string> instance;
    if (hint.res_name != nullptr) {
        instance = hint.res_name;
    }
    // Xlib allocates both strings, so both are freed although only the instance name is used.
    XFree(hint.res_name);
    XFree(hint.res_class);
    return instance;
}

// A window that has vanished gives an empty list, just like one without children.
std::vector<Window> children_of(Display* display, Window parent) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, parent, &root, &up, &children, &count) != 0 && children != nullptr) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

// A key and the modifier keys held while it is pressed.
struct Chord {
    std::vector<KeySym> modifiers;
    KeySym key = NoSymbol;
};

// Prefixes are tried once each in the order ctrl, alt, shift. "ctrl+shift+t" gives Control and
// Shift held for "t", while "shift+ctrl+t" leaves "ctrl+t" after the loop, which names no key and
// fails.
Result<Chord> parse_chord(std::string_view text) {
    Chord chord;
    std::string rest(text);
    for (const auto& [prefix, modifier] :
         {std::pair{"ctrl+", XK_Control_L}, {"alt+", XK_Alt_L}, {"shift+", XK_Shift_L}}) {
        const std::string_view name(prefix);
        if (rest.starts_with(name)) {
            chord.modifiers.push_back(modifier);
            rest.erase(0, name.size());
        }
    }
    chord.key = XStringToKeysym(rest.c_str());
    if (chord.key == NoSymbol) {
        return fail(fmt::format("no key named \"{}\"", rest));
    }
    return chord;
}

// Takes its own copy of the chord because it may add Shift to the modifiers.
Status press_chord(Display* display, Chord chord) {
    const KeyCode code = XKeysymToKeycode(display, chord.key);
    if (code == 0) {
        return fail(fmt::format("the keyboard has no key for keysym {:#x}", chord.key));
    }
    // A symbol on the shifted level of its key (such as "_") needs Shift.
    if (XkbKeycodeToKeysym(display, code, 0, 0) != chord.key &&
        XkbKeycodeToKeysym(display, code, 0, 1) == chord.key) {
        // On a US keyboard "underscore" shares its key with "minus": level 0 is "minus" and level
        // 1 "underscore", so Shift is added. Without it the key would type "-".
        chord.modifiers.push_back(XK_Shift_L);
    }
    std::vector<KeyCode> held;
    for (KeySym modifier : chord.modifiers) {
        held.push_back(XKeysymToKeycode(display, modifier));
        XTestFakeKeyEvent(display, held.back(), True, CurrentTime);
    }
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    // Modifiers are released in reverse order after the key, so none stays held for the next
    // chord.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    }
    // Sends the buffered events and waits until the server has processed them.
    XSync(display, False);
    return {};
}

Status focus(Display* display, Window window) {
    XWindowAttributes attributes{};
    // Since X errors are ignored, the calls below would quietly do nothing on a vanished window;
    // this check turns that into an error.
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return fail(fmt::format("window {:#x} is gone", window));
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // XTest moves the pointer in root coordinates, so the window's centre is translated: an
    // 800x600 window at (100, 50) gives (500, 350).
    XTranslateCoordinates(display, window, DefaultRootWindow(display), attributes.width / 2,
                          attributes.height / 2, &x, &y, &child);
    XRaiseWindow(display, window);
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // The server accepts the focus only for a viewable window.
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return {};
}

} // namespace

Result<X11Display> X11Display::open(const std::string& name) {
    static std::once_flag handler_once;
    // The handler is global to the process, so it is set once, before the first connection is
    // opened.
    std::call_once(handler_once, [] { XSetErrorHandler(ignore_x_error); });
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return fail("cannot open the X display " + name);
    }
    return X11Display(display);
}

// Leaves the source with a null display, so that only one destructor closes the connection. A
// moved-from object can only be destroyed.
X11Display::X11Display(X11Display&& other) noexcept
    : display_(std::exchange(other.display_, nullptr)) {}

X11Display::~X11Display() {
    if (display_ != nullptr) {
        XCloseDisplay(display_);
    }
}

std::vector<X11WindowId> X11Display::find_windows(std::string_view title,
                                                  std::string_view instance) {
    std::vector<X11WindowId> found;
    // Without a window manager top-level windows are the root's children; with one, they sit
    // inside its frames one level further down.
    for (Window top : children_of(display_, DefaultRootWindow(display_))) {
        std::vector<Window> candidates{top};
        for (Window inner : children_of(display_, top)) {
            candidates.push_back(inner);
        }
        for (Window window : candidates) {
            // A window without a title or class never matches, not even an empty string, because
            // an empty optional equals no text.
            if (window_title(display_, window) == title &&
                class_instance(display_, window) == instance) {
                found.push_back(window);
            }
        }
    }
    return found;
}

Result<X11WindowState> X11Display::state(X11WindowId window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) {
        return fail(fmt::format("window {:#x} is gone", window));
    }
    X11WindowState state;
    state.viewable = attributes.map_state == IsViewable;
    state.width = attributes.width;
    state.height = attributes.height;
    XSizeHints hints{};
    long supplied = 0;
    // Only the fields whose flag is set carry a value, so without PMinSize the minimum stays empty
    // rather than 0.
    if (XGetWMNormalHints(display_, window, &hints, &supplied) != 0 &&
        (hints.flags & PMinSize) != 0) {
        state.min_width = hints.min_width;
        state.min_height = hints.min_height;
    }
    return state;
}

Status X11Display::request_close(X11WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A zero return
    // means that the event could not be encoded; success does not show that the window closed, or
    // even that it still existed.
    if (XSendEvent(display_, window, False, NoEventMask, &event) == 0) {
        return fail(fmt::format("cannot send WM_DELETE_WINDOW to window {:#x}", window));
    }
    XSync(display_, False);
    return {};
}

// Focus is set once for the whole list. The first bad key ends the call, and the keys before it
// have already been pressed.
Status X11Display::press_keys(X11WindowId window, const std::vector<std::string>& keys) {
    TARN_CHECK(focus(display_, window));
    for (const auto& key : keys) {
        TARN_TRY(chord, parse_chord(key));
        TARN_CHECK(press_chord(display_, chord));
    }
    return {};
}

} // namespace tarn::testing
