#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/json/json.hpp"
#include "support/command_harness.hpp"

namespace tarn::attachments::testing {

// The real command table in a temporary home, with helpers to look at the attachments folder.
class AttachmentHarness {
public:
    const platform::shell::AppHandle& app() const { return harness_.app(); }
    tarn::testing::CommandAnswer call(const std::string& command, const Json& arguments) const {
        return harness_.call(command, arguments);
    }
    // Calls a command that must succeed and answers its value.
    Json ok(const std::string& command, const Json& arguments) const;
    // Calls a command that must fail and answers its error text.
    std::string error(const std::string& command, const Json& arguments) const;

    std::filesystem::path root() const { return harness_.data_dir() / "attachments"; }
    // Every file below the attachments folder.
    std::vector<std::filesystem::path> stored_files() const;
    // A file the user chose, in a folder of its own.
    std::filesystem::path chosen_file(const std::string& name, const std::string& bytes) const;

private:
    tarn::testing::CommandHarness harness_;
};

std::string base64(const std::string& bytes);
Json byte_array(const std::string& bytes);

} // namespace tarn::attachments::testing
