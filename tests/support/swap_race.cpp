#include "support/swap_race.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tarn::testing {

namespace fs = std::filesystem;

FolderSwapper::FolderSwapper(fs::path path, fs::path folder, fs::path outside,
                             std::chrono::microseconds pause)
    : path_(std::move(path)), spare_(std::move(folder)) {
    fs::rename(spare_, path_);
    fs::create_directory_symlink(outside, spare_);
    // An exchange fails while the guarded operation has removed either name; it is tried again.
    thread_ = std::thread([this, pause] {
        while (!stop_.load()) {
            if (exchange()) {
                swaps_.fetch_add(1);
                std::this_thread::sleep_for(pause);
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

PlantedOutside::PlantedOutside() : path_(fs::canonical(temp_.path())) {
    fs::create_directory(path_ / "d");
    for (const char* name : {"shared.py", "planted.py", "d/planted.py"}) {
        std::ofstream(path_ / name) << "planted_secret = value\n";
    }
}

std::vector<std::pair<std::string, std::string>> PlantedOutside::contents() const {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(path_)) {
        std::string bytes;
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        entries.emplace_back(entry.path().string(), std::move(bytes));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

SwapTally race_folder_swap(const fs::path& folder, const PlantedOutside& outside, int answers,
                           const std::function<std::optional<std::string>()>& call,
                           std::chrono::microseconds pause) {
    const auto before = outside.contents();
    fs::path spare = folder;
    spare += ".swap-spare";
    fs::rename(folder, spare);
    SwapTally tally;
    {
        FolderSwapper swapper(folder, spare, outside.path(), pause);
        const auto at_least_until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        const auto may_go_on = [&](int tries) {
            return tries < answers * 100 || std::chrono::steady_clock::now() < at_least_until;
        };
        for (int tries = 0; tally.answers < answers && may_go_on(tries); ++tries) {
            const auto answer = call();
            if (!answer) {
                continue;
            }
            ++tally.answers;
            if (PlantedOutside::shown_in(*answer)) {
                ++tally.escapes;
            }
        }
        tally.swaps = swapper.swaps();
    }
    tally.outside_changed = outside.contents() != before;
    return tally;
}

} // namespace tarn::testing
