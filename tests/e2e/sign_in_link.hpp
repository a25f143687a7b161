#pragma once

#include <string_view>

#include "support/app_session.hpp"

namespace tarn::e2e {

// Opens the running app with the cloud sign-in callback link for `code`, as the browser does after
// a sign-in: a second launch hands the link over and exits.
void open_sign_in_link(const testing::AppSession& app, std::string_view code);

} // namespace tarn::e2e
