#pragma once

#include "platform/shell/app.hpp"

namespace tarn::remote::direct {

// Registers the direct link's state: no host server, no connections.
void manage_direct_link(platform::shell::Builder& builder);

} // namespace tarn::remote::direct
