#include "support/swap_race.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <system_error>

namespace tarn::testing {

namespace fs = std::filesystem;

FolderSwapper::FolderSwapper(fs::path path, fs::path folder, fs::path outside)
    : path_(std::move(path)), spare_(std::move(folder)) {
    fs::rename(spare_, path_);
    fs::create_directory_symlink(outside, spare_);
    // An exchange fails while the guarded operation has removed either name; it is tried again.
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            if (exchange()) {
                swaps_.fetch_add(1);
            }
        }
    });
}

FolderSwapper::~FolderSwapper() {
    stop_.store(true);
    thread_.join();
    std::error_code error;
    if (fs::is_symlink(path_, error)) {
        exchange();
    }
    if (fs::is_symlink(spare_, error)) {
        fs::remove(spare_, error);
    }
}

bool FolderSwapper::exchange() {
    return ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, spare_.c_str(), RENAME_EXCHANGE) == 0;
}

} // namespace tarn::testing
