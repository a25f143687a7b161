#pragma once

#include "platform/shell/app.hpp"

namespace tarn::remote::pairing {

// Registers the pairing state: no pending session.
void manage_pairing(platform::shell::Builder& builder);

} // namespace tarn::remote::pairing
