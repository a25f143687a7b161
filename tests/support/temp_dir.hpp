#pragma once

#include <filesystem>
#include <string>

namespace tarn::testing {

// A fresh folder under the system temporary directory (or `parent`), removed with everything in
// it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "tarn-test");
    TempDir(const std::string& prefix, const std::filesystem::path& parent);
    ~TempDir();

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace tarn::testing
