#pragma once

// What the product is called and which ids name it to the system.
namespace tarn::product {

inline constexpr const char* kProductName = "Vesk Tarn";
inline constexpr const char* kIdentifier = "VeskTarn";
inline constexpr const char* kVersion = "0.12.1";
// Reverse-domain product id: names the session-bus instance and the keychain services.
inline constexpr const char* kProductId = "com.vesk.tarn";
// The same id with the product's name joined; the service of the MCP server secrets.
inline constexpr const char* kJoinedProductId = "com.vesktarn";

} // namespace tarn::product
