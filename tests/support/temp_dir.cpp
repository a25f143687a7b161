#include "temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tarn::testing {

TempDir::TempDir(const std::string& prefix)
    : TempDir(prefix, std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::string& prefix, const std::filesystem::path& parent) {
    std::string pattern = (parent / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace tarn::testing
