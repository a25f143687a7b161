#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chat_app_test.hpp"

namespace tarn::e2e {

// A window test that checks controls as a user meets them. A key names one element: a CSS
// selector, or "button=" and the first line of a button's text, optionally after a CSS selector
// of the element to look in ("[data-step=model] button=Retry"); the first shown match counts.
class InReachTest : public ChatAppTest {
protected:
    // Each element of `keys` is shown, wholly inside the window and inside the visible part of
    // every box around it that clips or scrolls, and what a click at its centre hits; checked once
    // the layout has settled.
    void expect_in_reach(const std::vector<std::string>& keys);
    // The text of each element of `keys` fits its box: nothing of it is cut off or elided.
    void expect_whole_text(const std::vector<std::string>& keys);
    // The box of the element `key` names, in the page's CSS pixels.
    Json box_of(std::string_view key);
    // Moves the mouse onto the middle of the element.
    void hover(std::string_view key);
    // Scrolls the element into view when it is out of sight or covered, waits until nothing lies
    // over it, moves the mouse onto its middle and clicks there as a user's hand does.
    void click_centre(std::string_view key);
    // Clicks `pixels` into the element from its left edge, halfway down, on whatever lies there.
    void click_from_left(std::string_view key, int pixels);
};

// `text` as a JavaScript string literal.
inline std::string js(std::string_view text) {
    return to_json_text(Json(text));
}

} // namespace tarn::e2e
