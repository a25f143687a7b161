#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/json/json.hpp"
#include "support/chat_session.hpp"

namespace tarn::e2e {

// A package file: its path and its text.
using PackageText = std::pair<std::string, std::string>;

// What every test extension's manifest holds: version 1.0.0, "main.js" as its entry, and the given
// id, name, description and permissions. Callers add what it contributes.
Json test_manifest(const std::string& id, const std::string& name, const std::string& description,
                   const Json& permissions);

// Stores an installed extension the way the registry keeps it, with every permission its manifest
// declares granted; the window runs it after its next reload.
void store_installed_extension(testing::ChatSession& chat, const Json& manifest,
                               const std::vector<PackageText>& files);

} // namespace tarn::e2e
