/*
 * Runs commands for attachment tests and looks at the files they leave behind. The methods ok and
 * error both go through call and differ in the outcome they expect, while the free functions turn
 * raw bytes into forms that fit in JSON arguments.
 */
#include "attachment_harness.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/encoding/base64.hpp"

namespace tarn::attachments::testing {

namespace fs = std::filesystem;

Json AttachmentHarness::ok(const std::string& command, const Json& arguments) const {
    const auto answer = call(command, arguments);
    // A wrong outcome marks the test as failed but does not stop it; the caller still gets the
    // value.
    EXPECT_TRUE(answer.ok) << command << ": " << answer.value.dump();
    return answer.value;
}

std::string AttachmentHarness::error(const std::string& command, const Json& arguments) const {
    const auto answer = call(command, arguments);
    EXPECT_FALSE(answer.ok) << command << " succeeded: " << answer.value.dump();
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
}

std::vector<fs::path> AttachmentHarness::stored_files() const {
    std::vector<fs::path> files;
    // The iterator would throw on a folder that does not exist yet.
    if (!fs::exists(root())) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        if (!entry.is_directory()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

fs::path AttachmentHarness::chosen_file(const std::string& name, const std::string& bytes) const {
    // Lies beside the data folder, so chosen files do not appear in stored_files.
    const fs::path folder = harness_.data_dir().parent_path() / "chosen";
    fs::create_directories(folder);
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string base64(const std::string& bytes) {
    return platform::encoding::encode_base64(bytes);
}

Json byte_array(const std::string& bytes) {
    Json array = Json::array();
    for (const char byte : bytes) {
        // Where char is signed, byte 0xFF would become -1 without the cast instead of 255.
        array.push_back(static_cast<unsigned char>(byte));
    }
    return array;
}

} // namespace tarn::attachments::testing
