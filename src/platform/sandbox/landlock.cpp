#include "platform/sandbox/landlock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace tarn::platform::sandbox {

namespace {

// The kernel's interface, spelled out here so older headers do not hide newer rights.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

struct __attribute__((packed)) PathBeneathAttr {
    std::uint64_t allowed_access;
    std::int32_t parent_fd;
};

constexpr std::uint64_t kExecute = 1ULL << 0;
constexpr std::uint64_t kWriteFile = 1ULL << 1;
constexpr std::uint64_t kReadFile = 1ULL << 2;
constexpr std::uint64_t kReadDir = 1ULL << 3;
constexpr std::uint64_t kRemoveDir = 1ULL << 4;
constexpr std::uint64_t kRemoveFile = 1ULL << 5;
constexpr std::uint64_t kMakeChar = 1ULL << 6;
constexpr std::uint64_t kMakeDir = 1ULL << 7;
constexpr std::uint64_t kMakeReg = 1ULL << 8;
constexpr std::uint64_t kMakeSock = 1ULL << 9;
constexpr std::uint64_t kMakeFifo = 1ULL << 10;
constexpr std::uint64_t kMakeBlock = 1ULL << 11;
constexpr std::uint64_t kMakeSym = 1ULL << 12;
constexpr std::uint64_t kRefer = 1ULL << 13;    // ABI 2
constexpr std::uint64_t kTruncate = 1ULL << 14; // ABI 3
constexpr std::uint64_t kIoctlDev = 1ULL << 15; // ABI 5

// Rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr std::uint64_t kReadRights = kExecute | kReadFile | kReadDir | kIoctlDev;
// No device nodes: making one is never a program's need here.
constexpr std::uint64_t kWriteRights = kReadRights | kWriteFile | kTruncate | kRemoveDir |
                                       kRemoveFile | kMakeDir | kMakeReg | kMakeSock | kMakeFifo |
                                       kMakeSym | kRefer;

std::uint64_t handled_rights(int abi) {
    std::uint64_t rights = kExecute | kWriteFile | kReadFile | kReadDir | kRemoveDir | kRemoveFile |
                           kMakeChar | kMakeDir | kMakeReg | kMakeSock | kMakeFifo | kMakeBlock |
                           kMakeSym;
    if (abi >= 2) {
        rights |= kRefer;
    }
    if (abi >= 3) {
        rights |= kTruncate;
    }
    if (abi >= 5) {
        rights |= kIoctlDev;
    }
    return rights;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& root) {
    auto part = path.begin();
    for (const auto& root_part : root) {
        if (part == path.end() || *part != root_part) {
            return false;
        }
        ++part;
    }
    return true;
}

// Where an open descriptor really is.
std::optional<std::filesystem::path> real_path_of(int fd) {
    std::array<char, 4096> target{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const auto length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length <= 0 || target[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(target.data(), static_cast<std::size_t>(length)));
}

class RuleWriter {
public:
    RuleWriter(int ruleset, int abi, std::vector<std::filesystem::path> withheld)
        : ruleset_(ruleset), handled_(handled_rights(abi)), withheld_(std::move(withheld)) {}

    // Errno of the first rule the kernel refused, or 0.
    int grant(const std::filesystem::path& path, Access access) {
        fs::UniqueFd target(::open(path.c_str(), O_PATH | O_CLOEXEC));
        if (!target.valid()) {
            return 0;
        }
        const auto real = real_path_of(target.get());
        if (!real) {
            return 0;
        }
        bool narrowed = false;
        for (const auto& withheld : withheld_) {
            if (inside(*real, withheld)) {
                return 0;
            }
            narrowed = narrowed || inside(withheld, *real);
        }
        if (narrowed) {
            // A link back up the tree would narrow the same folder again and again.
            if (!narrowed_.insert(*real).second) {
                return 0;
            }
            return grant_entries_of(*real, access);
        }
        struct stat status {};
        if (::fstat(target.get(), &status) != 0) {
            return 0;
        }
        std::uint64_t rights = access == Access::ReadWrite ? kWriteRights : kReadRights;
        if (!S_ISDIR(status.st_mode)) {
            rights &= kFileRights;
        }
        PathBeneathAttr rule{rights & handled_, target.get()};
        if (::syscall(kAddRule, ruleset_, kRulePathBeneath, &rule, 0) != 0) {
            return errno;
        }
        return 0;
    }

private:
    int grant_entries_of(const std::filesystem::path& folder, Access access) {
        DIR* listing = ::opendir(folder.c_str());
        if (listing == nullptr) {
            return 0;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        ::closedir(listing);
        for (const auto& name : names) {
            if (const int error = grant(folder / name, access); error != 0) {
                return error;
            }
        }
        return 0;
    }

    int ruleset_;
    std::uint64_t handled_;
    std::vector<std::filesystem::path> withheld_;
    std::set<std::filesystem::path> narrowed_;
};

std::vector<std::filesystem::path>
existing_real_paths(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> real;
    for (const auto& path : paths) {
        std::error_code error;
        auto resolved = std::filesystem::canonical(path, error);
        if (!error) {
            real.push_back(std::move(resolved));
        }
    }
    return real;
}

} // namespace

int landlock_abi() {
    const long abi = ::syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

Result<LandlockRuleset> LandlockRuleset::build(const Confinement& confinement) {
    const int abi = landlock_abi();
    if (abi == 0) {
        return fail("Landlock is not available on this kernel");
    }
    RulesetAttr attributes{handled_rights(abi), 0, 0};
    // An older kernel knows only the first field; the rest are zero, which it accepts.
    fs::UniqueFd ruleset(
        static_cast<int>(::syscall(kCreateRuleset, &attributes, sizeof attributes, 0U)));
    if (!ruleset.valid()) {
        return fail(std::string("Failed to build the sandbox rules: ") + std::strerror(errno));
    }
    RuleWriter writer(ruleset.get(), abi, existing_real_paths(confinement.withheld));
    for (const auto& grant : confinement.grants) {
        if (const int error = writer.grant(grant.path, grant.access); error != 0) {
            return fail(std::string("Failed to build the sandbox rules: ") + std::strerror(error));
        }
    }
    return LandlockRuleset(std::move(ruleset));
}

int LandlockRuleset::restrict_calling_thread() const noexcept {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    if (::syscall(kRestrictSelf, fd_.get(), 0U) != 0) {
        return errno;
    }
    return 0;
}

Status run_confined(const LandlockRuleset& ruleset, const std::function<void()>& work) {
    int refused = 0;
    std::exception_ptr thrown;
    std::thread worker([&] {
        refused = ruleset.restrict_calling_thread();
        if (refused != 0) {
            return;
        }
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    worker.join();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
    if (refused != 0) {
        return fail(std::string("Failed to confine the program: ") + std::strerror(refused));
    }
    return {};
}

} // namespace tarn::platform::sandbox
