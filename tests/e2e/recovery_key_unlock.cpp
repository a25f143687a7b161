#include "recovery_key_unlock.hpp"

#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarn::e2e {

void unlock_with_recovery_key(testing::AppSession& app, std::string_view recovery_key) {
    using namespace std::chrono_literals;
    // Each script the driver runs focuses the window, which refreshes a waiting device, holds the
    // buttons meanwhile and may draw the card anew: the key is typed again until it stands in the
    // field, and the press happens in the same go as the check.
    auto pressed = app.wait_until(
        fmt::format(R"JS((() => {{
            const key = {};
            const input = document.querySelector('input[aria-label="Paste your recovery key"]');
            if (!input) return false;
            if (input.value.trim() !== key) {{
                const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
                setter.call(input, `  ${{key}} `);
                input.dispatchEvent(new Event('input', {{ bubbles: true }}));
                return false;
            }}
            const b = [...document.querySelectorAll('.unlock-card button')].find((each) => each.innerText === 'Continue');
            if (!b || b.disabled) return false;
            b.click();
            return true;
        }})())JS",
                    Json(std::string(recovery_key)).dump()),
        20s);
    ASSERT_TRUE(pressed) << pressed.error();
}

} // namespace tarn::e2e
