#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "support/chat_session.hpp"

namespace tarn::e2e {

// A package file: its path and its text.
using PackageText = std::pair<std::string, std::string>;

// Stores an installed extension the way the registry keeps it, with every permission its manifest
// declares granted; the window runs it after its next reload.
void store_installed_extension(testing::ChatSession& chat, const Json& manifest,
                               const std::vector<PackageText>& files);

} // namespace tarn::e2e
