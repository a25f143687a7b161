#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/host_command.hpp"
#include "platform/result.hpp"

// How the linked-device sidecar is started: the project's Node program run by a Node.js of 20 or
// newer found on PATH.
namespace tarn::platform::whatsapp {

// The sidecar's entry script, in the program's library folder.
std::filesystem::path sidecar_script();

// A script run by Node as the sidecar, with its arguments.
struct SidecarProgram {
    std::filesystem::path script = sidecar_script();
    std::vector<std::string> arguments = {};
    // How long a device that is not paired yet waits for its first QR code.
    std::chrono::seconds first_qr_limit = std::chrono::seconds(60);
};

// The major version of "vX.Y.Z" as `node --version` prints it; none for anything else.
std::optional<int> node_major_version(std::string_view printed);

// The command that starts the sidecar. Blocks while it asks `node` for its version; fails with
// "WhatsApp needs Node.js 20 or newer: …" when there is none or it is older.
Result<process::HostCommand> sidecar_command(const SidecarProgram& program);

} // namespace tarn::platform::whatsapp
