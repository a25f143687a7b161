#pragma once

#include <string>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "support/chat_session.hpp"

namespace tarn::e2e {

// Types `text` into the skill catalog's search field as a user's keyboard does, once it is shown.
inline void set_skill_search(testing::ChatSession& chat, const std::string& text) {
    chat.wait_for(fmt::format(
        "(() => {{ const field = document.querySelector('[aria-label=\"Search skills\"]');"
        " if (!field) return false;"
        " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')"
        ".set.call(field, {0});"
        " field.dispatchEvent(new Event('input', {{ bubbles: true }}));"
        " return field.value === {0}; }})()",
        Json(text).dump()));
}

} // namespace tarn::e2e
