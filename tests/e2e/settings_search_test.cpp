// The settings page at a wide window: its navigation beside the sections, a word typed in the
// search leaves the entries that hold it, and picking one brings its section into view.
#include <string>

#include "chat_app_test.hpp"

namespace tarn::e2e {
namespace {

class SettingsSearch : public ChatAppTest {};

TEST_F(SettingsSearch, AWordTypedInTheSearchFindsItsSectionAndPickingItShowsIt) {
    resize({1920, 1080});
    evaluate(kFormHelpers);
    chat().click_in(".main-header", "Settings");
    chat().wait_for("document.querySelectorAll('.settings-nav__title').length > 5");
    EXPECT_EQ(evaluate("const nav = document.querySelector('.settings-nav').getBoundingClientRect();"
                       "const sections = document.querySelector('.settings-view__sections')"
                       ".getBoundingClientRect(); return nav.right <= sections.left && "
                       "sections.width > 1200;"),
              true)
        << "the navigation stands beside sections that use the wide window";

    type("settings-search", "updates");
    chat().wait_for("[...document.querySelectorAll('.settings-nav li span')].map((s) => s.textContent)"
                    ".join('|') === 'App updates|Check for and install new versions of Vesk Tarn.'");
    click(".settings-nav", "App updates");
    chat().wait_for("(() => { const box = document.querySelector('.settings-view__sections')"
                    ".getBoundingClientRect(); const top = document.querySelector("
                    "'[aria-label=\"App updates\"]').getBoundingClientRect().top; "
                    "return top >= box.top - 1 && top < box.top + 50; })()");

    type("settings-search", "connected devices");
    chat().wait_for("[...document.querySelectorAll('.settings-nav li span')].map((s) => s.textContent)"
                    ".join('|') === 'Cloud|Cloud features and connected devices.'");
}

} // namespace
} // namespace tarn::e2e
