/*
 * Reads a file whole in binary mode and splits it at line feeds, so that tests can compare exact
 * content.
 */
#include "test_support.hpp"

#include <fstream>
#include <sstream>

namespace tarn::app_log::test_support {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    // A file that cannot be opened gives an empty string, just like an empty file.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream stream(read_file(path));
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

} // namespace tarn::app_log::test_support
