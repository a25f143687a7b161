#pragma once

#include "platform/shell/context.hpp"

// The constant description of the application that the shell is built from.
namespace tarn::app_context {

inline constexpr const char* kProductName = "Vesk Tarn";
inline constexpr const char* kIdentifier = "VeskTarn";
inline constexpr const char* kVersion = "0.12.1";
// Reverse-domain product id: names the session-bus instance and the keychain services.
inline constexpr const char* kProductId = "com.vesk.tarn";

platform::shell::Context make_context();

}  // namespace tarn::app_context
