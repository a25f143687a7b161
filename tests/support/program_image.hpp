#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Local test images made from the busybox base image and programs of this machine.
namespace tarn::testing {

struct ImageProgram {
    std::filesystem::path program; // on this machine
    std::filesystem::path at;      // in the image
};

struct ProgramImage {
    std::vector<ImageProgram> programs; // copied with every shared library `ldd` names
    std::vector<std::pair<std::filesystem::path, std::string>> files; // path in the image, text
    std::vector<std::filesystem::path> folders;                       // made empty
    std::string entrypoint;                                           // JSON array text
};

// Makes sure `tag` names the image, as a fixture image (support/fixture_image.hpp).
void ensure_program_image(const std::string& tag, const ProgramImage& image);

} // namespace tarn::testing
