#pragma once

// What the product is called and which ids name it to the system.
namespace tarn::product {

inline constexpr const char* kProductName = "Vesk Tarn";
inline constexpr const char* kIdentifier = "VeskTarn";
// Set by the build from the one version number of the program.
inline constexpr const char* kVersion = TARN_VERSION;
// Reverse-domain product id: names the session-bus instance and the keychain services.
inline constexpr const char* kProductId = "com.vesk.tarn";
// The same id with the product's name joined; the service of the MCP server secrets.
inline constexpr const char* kJoinedProductId = "com.vesktarn";

} // namespace tarn::product
