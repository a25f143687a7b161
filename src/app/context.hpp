#pragma once

#include "platform/shell/context.hpp"

namespace tarn::app {

// The constant description of the application that the shell is built from.
platform::shell::Context make_context();

} // namespace tarn::app
