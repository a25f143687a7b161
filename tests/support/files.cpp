/*
 * Reads and writes whole files for tests, in binary mode so that bytes pass unchanged.
 */
#include "files.hpp"

#include <fstream>
#include <sstream>

namespace tarn::testing {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return std::move(content).str();
}

std::vector<std::string> read_lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream stream(read_file(path));
    // "a\n\nb\n" gives "a", "" and "b": blank lines count, but the final line feed adds none. A
    // carriage return stays in its line.
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

void write_file(const fs::path& path, std::string_view bytes) {
    // A bare file name has an empty parent path; the error code keeps that from throwing.
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace tarn::testing
