/*
 * Checks and clicks controls by where they really lie in the window. Each check sends kFind and a
 * second script to the page as one function called with the keys, so all of them resolve a key the
 * same way. The mouse methods take an element's box from the page, turn it into whole pixels and
 * hand these to the driver, so a click lands on whatever is on top at that point. Boxes are
 * measured again before each use, because hovering and scrolling can move things.
 */
#include "in_reach.hpp"

#include <cmath>

#include <fmt/format.h>

namespace tarn::e2e {
namespace {

// Finds the element of a key (see InReachTest); defines `find(key)`.
constexpr const char* kFind = R"JS(
    const shown = (element) => element.getClientRects().length > 0
      && getComputedStyle(element).visibility !== 'hidden';
    const find = (key) => {
      const split = key.match(/^(.*?)\s*button=(.*)$/);
      if (!split) return [...document.querySelectorAll(key)].find(shown) ?? null;
      const scopes = split[1] ? [...document.querySelectorAll(split[1])] : [document];
      const firstLine = (button) => button.innerText.trim().split('\n')[0].trim();
      for (const scope of scopes) {
        const found = [...scope.querySelectorAll('button')]
          .find((button) => shown(button) && firstLine(button) === split[2]);
        if (found) return found;
      }
      return null;
    };
)JS";

// What keeps each element of `keys` from a user: empty when all are in reach.
constexpr const char* kOutOfReach = R"JS(
    const name = (element) => element.tagName.toLowerCase()
      + (typeof element.className === 'string' && element.className
        ? '.' + element.className.trim().split(/\s+/).join('.') : '');
    const clips = (style) => ['auto', 'scroll', 'hidden', 'clip'].includes(style.overflowX)
      || ['auto', 'scroll', 'hidden', 'clip'].includes(style.overflowY);
    const problems = [];
    for (const key of keys) {
      const element = find(key);
      if (!element) { problems.push(`${key} is not shown`); continue; }
      const box = element.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) { problems.push(`${key} has no size`); continue; }
      if (box.left < -0.5 || box.top < -0.5 || box.right > window.innerWidth + 0.5
          || box.bottom > window.innerHeight + 0.5) {
        problems.push(`${key} is outside the window: ${JSON.stringify(box)}`);
        continue;
      }
      // The visible part of a clipping box is its client area, its scroll bars left out.
      // Up to the first fixed box, whose frame is the window rather than the boxes around it.
      for (let inner = element, around = element.parentElement;
           around && around !== document.body && getComputedStyle(inner).position !== 'fixed';
           inner = around, around = around.parentElement) {
        if (!clips(getComputedStyle(around))) continue;
        const outer = around.getBoundingClientRect();
        const top = outer.top + around.clientTop;
        const left = outer.left + around.clientLeft;
        if (box.top < top - 0.5 || box.left < left - 0.5
            || box.bottom > top + around.clientHeight + 0.5
            || box.right > left + around.clientWidth + 0.5) {
          problems.push(`${key} lies outside the visible part of ${name(around)}: `
            + `${JSON.stringify(box)} in ${JSON.stringify(outer)}`);
        }
      }
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      if (!hit || !element.contains(hit)) {
        problems.push(`${key} is covered by ${hit ? name(hit) : 'nothing'}`);
      }
    }
    return problems;
)JS";

// The elements of `keys` whose text does not fit their box.
constexpr const char* kCutShort = R"JS(
    return keys.filter((key) => {
      const element = find(key);
      return !element || element.scrollWidth > element.clientWidth + 1;
    });
)JS";

// Whole pixels, measured from the top left corner of the window's page area.
struct Point {
    int x;
    int y;
};

// Rounds after adding half the size, so only one rounding takes place: left 10.25 and width 25
// give 22.75, hence x = 23.
Point centre(const Json& box) {
    return {
        static_cast<int>(std::lround(box["left"].get<double>() + box["width"].get<double>() / 2)),
        static_cast<int>(std::lround(box["top"].get<double>() + box["height"].get<double>() / 2))};
}

} // namespace

// Looks once and does not wait, so the elements should already be shown. A key that finds nothing
// is listed too, along with those whose text is more than one pixel wider than their box. The
// doubled braces in the format string come out as single ones.
void InReachTest::expect_whole_text(const std::vector<std::string>& keys) {
    const Json cut = evaluate(fmt::format("return ((keys) => {{ {} {} }})({});", kFind, kCutShort,
                                          to_json_text(Json(keys))));
    EXPECT_EQ(cut, Json::array()) << "cut short or not shown";
}

// `check` is an expression that yields the list of problems. It is polled until that list is
// empty, which gives animations and late layout up to five seconds.
void InReachTest::expect_in_reach(const std::vector<std::string>& keys) {
    const std::string check =
        fmt::format("((keys) => {{ {} {} }})({})", kFind, kOutOfReach, to_json_text(Json(keys)));
    if (!session().wait_until(fmt::format("{}.length === 0", check), 5s)) {
        // Runs the check once more to get the text of the problems, so the message describes the
        // page at this moment. The failure is not fatal, and the calling test goes on.
        ADD_FAILURE() << evaluate(fmt::format("return {};", check)).dump(2);
    }
}

// Waits until the key finds a shown element, since the second script would throw on null. toJSON()
// turns the browser's rectangle into a plain object with left, top, width and height.
Json InReachTest::box_of(std::string_view key) {
    chat().wait_for(
        fmt::format("((key) => {{ {} return find(key) !== null; }})({})", kFind, js(key)));
    return evaluate(fmt::format("return ((key) => {{ {} return find(key).getBoundingClientRect()"
                                ".toJSON(); }})({});",
                                kFind, js(key)));
}

// Does not scroll: an element outside the window has to be brought into view first, as
// click_centre does.
void InReachTest::hover(std::string_view key) {
    const Point at = centre(box_of(key));
    const auto moved = driver().move_mouse(at.x, at.y);
    ASSERT_TRUE(moved) << moved.error();
}

// The polled condition also acts. An element that is already hit at its centre stays where it is;
// otherwise it is scrolled to the middle and tested again. If something still covers it, the next
// poll tries anew, so an overlay that is fading out only delays the click.
void InReachTest::click_centre(std::string_view key) {
    chat().wait_for(fmt::format(
        "((key) => {{ {} const element = find(key); if (!element) return false;"
        " const hit = () => {{ const box = element.getBoundingClientRect();"
        " const at = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);"
        " return at !== null && element.contains(at); }};"
        " if (hit()) return true; element.scrollIntoView({{ block: 'center' }}); return hit(); "
        "}})({})",
        kFind, js(key)));
    // An ASSERT inside hover returns from hover alone; this wrapper makes a failed move end the
    // click as well.
    ASSERT_NO_FATAL_FAILURE(hover(key));
    // Measured again, because the hover may have changed the layout.
    const Point at = centre(box_of(key));
    const auto clicked = driver().click_at(at.x, at.y);
    ASSERT_TRUE(clicked) << clicked.error();
}

// The left edge is rounded before `pixels` is added: left 20.4 with 5 pixels clicks at x = 25.
// Nothing is scrolled or checked for cover here.
void InReachTest::click_from_left(std::string_view key, int pixels) {
    const Json box = box_of(key);
    const auto clicked = driver().click_at(
        static_cast<int>(std::lround(box["left"].get<double>())) + pixels, centre(box).y);
    ASSERT_TRUE(clicked) << clicked.error();
}

} // namespace tarn::e2e
