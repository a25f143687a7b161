/*
 * Turns a confinement into a Landlock ruleset and puts threads under it. Landlock rules only add
 * rights, and a rule on a folder reaches everything beneath it, so a place cannot be taken out of
 * a granted folder again. RuleWriter therefore splits a folder that holds withheld or read-only
 * places and grants its entries one by one. Restricting cannot be undone and holds for the calling
 * thread and what it starts, which is why run_confined does its work on a thread of its own.
 */
#include "platform/sandbox/landlock.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <thread>

#include "platform/fs/beneath.hpp"
#include "platform/fs/path_resolver.hpp"
#include "platform/try.hpp"

namespace tarn::platform::sandbox {

namespace {

// The kernel's interface, spelled out here so older headers do not hide newer rights.
constexpr long kCreateRuleset = 444;
constexpr long kAddRule = 445;
constexpr long kRestrictSelf = 446;
constexpr unsigned kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

// Laid out as the kernel reads it. A handled right is denied wherever no rule allows it; a right
// that is not handled is not restricted.
struct RulesetAttr {
    std::uint64_t handled_access_fs;
    std::uint64_t handled_access_net;
    std::uint64_t scoped;
};

// Packed as in the kernel's own header: 8 + 4 = 12 bytes, with no padding at the end.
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

constexpr int kScopesAbi = 6;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// Rights a rule on a file (not a folder) may carry.
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
// Reading includes execution, so a program can be started from a place granted for reading.
constexpr std::uint64_t kReadRights = kExecute | kReadFile | kReadDir | kIoctlDev;
// No device nodes: making one is never a program's need here.
constexpr std::uint64_t kWriteRights = kReadRights | kWriteFile | kTruncate | kRemoveDir |
                                       kRemoveFile | kMakeDir | kMakeReg | kMakeSock | kMakeFifo |
                                       kMakeSym | kRefer;

// The kernel refuses a ruleset that names rights it does not know, so they follow its version: ABI
// 3 gets kRefer and kTruncate but not kIoctlDev. kMakeChar and kMakeBlock are handled although no
// grant carries them, which denies them everywhere.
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

// Compares name by name, so "/a/b" is inside "/a" but "/ab" is not. A path is inside itself. Both
// must have the form names_only gives, since a trailing separator would count as one more, empty
// part.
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

// The path with no "." or ".." and no trailing separator, so that it compares by its names.
std::filesystem::path names_only(const std::filesystem::path& path) {
    // "/a/./b/" becomes "/a/b/", which has no file name, and its parent path is "/a/b"; "/" stays
    // "/".
    auto normal = path.lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

bool inside_any(const std::filesystem::path& path,
                const std::vector<std::filesystem::path>& roots) {
    return std::ranges::any_of(roots, [&](const auto& root) { return inside(path, root); });
}

bool holds_any(const std::filesystem::path& folder,
               const std::vector<std::filesystem::path>& paths) {
    return std::ranges::any_of(paths, [&](const auto& path) { return inside(path, folder); });
}

// Leaves out the folder itself: a read-write grant given on exactly a read-only place is not split
// and keeps its write rights.
bool holds_any_below(const std::filesystem::path& folder,
                     const std::vector<std::filesystem::path>& paths) {
    return std::ranges::any_of(
        paths, [&](const auto& path) { return inside(path, folder) && path != folder; });
}

// Adds the rules for grants to one ruleset. `place` decides on a path, and grant_entries_of calls
// it again for each entry of a folder that must be split.
class RuleWriter {
public:
    RuleWriter(int ruleset, int abi, fs::UniqueFd filesystem_root,
               std::vector<std::filesystem::path> withheld,
               std::vector<std::filesystem::path> read_only)
        : ruleset_(ruleset), handled_(handled_rights(abi)),
          filesystem_root_(std::move(filesystem_root)), withheld_(std::move(withheld)),
          read_only_(std::move(read_only)) {}

    // Errno of the first rule the kernel refused, or 0.
    int grant(const std::filesystem::path& given, Access access) {
        return place(given, access, Origin::Given);
    }

private:
    // A grant as given, or an entry of a narrowed one.
    enum class Origin { Given, Entry };

    int place(const std::filesystem::path& given, Access access, Origin origin) {
        const auto path = names_only(given);
        // Withholding wins over a grant, which is then passed over without an error.
        if (!path.is_absolute() || inside_any(path, withheld_)) {
            return 0;
        }
        // A grant given inside a read-only place was meant to write there.
        if (origin == Origin::Entry && inside_any(path, read_only_)) {
            access = Access::Read;
        }
        // Opened without following any link, so the rule lands where the path names.
        auto target = fs::open_beneath(filesystem_root_.get(), path.relative_path(), O_PATH);
        struct stat status {};
        // What is missing, cannot be opened or is a link gets no rule, and the other grants go on.
        // This also covers an entry that vanished after its folder was listed.
        if (!target || ::fstat(target->get(), &status) != 0 || S_ISLNK(status.st_mode)) {
            return 0;
        }
        const bool holds_withheld = holds_any(path, withheld_);
        const bool holds_read_only =
            access == Access::ReadWrite && holds_any_below(path, read_only_);
        // With /w granted for writing and /w/.git read-only, /w gets read rights, /w/src its write
        // rights, and /w/.git, now an entry, read rights. If something below is withheld, the
        // folder itself gets no rule, as that would reach the withheld place too. Either way this
        // grant does not allow making new names directly in the split folder.
        if (S_ISDIR(status.st_mode) && (holds_withheld || holds_read_only)) {
            if (!holds_withheld) {
                if (const int error = add_rule(target->get(), kReadRights); error != 0) {
                    return error;
                }
            }
            return grant_entries_of(target->get(), path, access);
        }
        std::uint64_t rights = access == Access::ReadWrite ? kWriteRights : kReadRights;
        if (!S_ISDIR(status.st_mode)) {
            // The kernel refuses a rule on a file that carries rights meant for folders, such as
            // kReadDir.
            rights &= kFileRights;
        }
        return add_rule(target->get(), rights);
    }

    // Rights the ruleset does not handle are masked out, because the kernel refuses a rule that
    // names them: under ABI 1 a write grant loses kRefer, kTruncate and kIoctlDev.
    int add_rule(int target, std::uint64_t rights) const {
        PathBeneathAttr rule{rights & handled_, target};
        if (::syscall(kAddRule, ruleset_, kRulePathBeneath, &rule, 0) != 0) {
            return errno;
        }
        return 0;
    }

    int grant_entries_of(int folder_fd, const std::filesystem::path& folder, Access access) {
        // A descriptor opened with O_PATH cannot be listed, so the folder is opened again through
        // it, which stays with the same folder even if its name has changed. A folder that cannot
        // be listed grants no entries.
        const int listed = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
        if (listing == nullptr) {
            if (listed >= 0) {
                ::close(listed);
            }
            return 0;
        }
        // The names are gathered and the listing closed before going deeper, so that nested
        // folders do not each keep a listing open.
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                names.emplace_back(name);
            }
        }
        ::closedir(listing);
        for (const auto& name : names) {
            if (const int error = place(folder / name, access, Origin::Entry); error != 0) {
                return error;
            }
        }
        return 0;
    }

    // Borrowed: LandlockRuleset::build owns the descriptor and keeps it open while the writer
    // works.
    int ruleset_;
    std::uint64_t handled_;
    fs::UniqueFd filesystem_root_;
    std::vector<std::filesystem::path> withheld_;
    std::vector<std::filesystem::path> read_only_;
};

// Each path as written and where it leads, whether it exists yet or not: a link at the name may
// be replaced by a folder, and the place it leads to is the same secret.
std::vector<std::filesystem::path> both_forms(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> forms;
    for (const auto& path : paths) {
        if (!path.is_absolute()) {
            continue;
        }
        // If /h/keys is a link to /d/keys, both paths are kept; if it leads nowhere else, or
        // cannot be resolved, just the written one.
        forms.push_back(names_only(path));
        auto resolved = fs::resolve_path(
            path.native(), {.base = {}, .allow_missing_tail = true, .follow_last = true});
        if (resolved && resolved->path != forms.back()) {
            forms.push_back(std::move(resolved->path));
        }
    }
    return forms;
}

// A ruleset handling `handled` file rights and, where the kernel has them, the scopes.
Result<fs::UniqueFd> created_ruleset(int abi, std::uint64_t handled) {
    if (abi == 0) {
        return fail("Landlock is not available on this kernel");
    }
    RulesetAttr attributes{handled, 0,
                           abi >= kScopesAbi ? kScopeAbstractUnixSocket | kScopeSignal : 0};
    // An older kernel knows only the first field; the rest are zero, which it accepts.
    fs::UniqueFd ruleset(
        static_cast<int>(::syscall(kCreateRuleset, &attributes, sizeof attributes, 0U)));
    if (!ruleset.valid()) {
        return fail(std::string("Failed to build the sandbox rules: ") + std::strerror(errno));
    }
    return ruleset;
}

} // namespace

// With this flag the call makes no ruleset but returns the kernel's Landlock version. A failure,
// as on a kernel without Landlock or with it turned off, becomes 0.
int landlock_abi() {
    const long abi = ::syscall(kCreateRuleset, nullptr, 0, kCreateRulesetVersion);
    return abi < 0 ? 0 : static_cast<int>(abi);
}

Result<LandlockRuleset> LandlockRuleset::build(const Confinement& confinement) {
    const int abi = landlock_abi();
    TARN_TRY(ruleset, created_ruleset(abi, handled_rights(abi)));
    auto filesystem_root = fs::open_root("/");
    if (!filesystem_root) {
        return fail("Failed to build the sandbox rules: " + filesystem_root.error().message());
    }
    RuleWriter writer(ruleset.get(), abi, std::move(*filesystem_root),
                      both_forms(confinement.withheld), both_forms(confinement.read_only));
    // The first rule the kernel refuses fails the whole build, so no ruleset with part of its
    // rules is handed out.
    for (const auto& grant : confinement.grants) {
        if (const int error = writer.grant(grant.path, grant.access); error != 0) {
            return fail(std::string("Failed to build the sandbox rules: ") + std::strerror(error));
        }
    }
    return LandlockRuleset(std::move(ruleset));
}

Result<LandlockRuleset> LandlockRuleset::build_scopes() {
    const int abi = landlock_abi();
    if (abi < kScopesAbi) {
        // Without a descriptor, restrict_calling_thread sets just the no-new-privileges flag.
        return LandlockRuleset(fs::UniqueFd());
    }
    // No file rights are handled, so access to files stays as it was and the scopes alone apply.
    TARN_TRY(ruleset, created_ruleset(abi, 0));
    return LandlockRuleset(std::move(ruleset));
}

bool landlock_has_scopes() {
    return landlock_abi() >= kScopesAbi;
}

// Returns 0 or an errno. The flag comes first because the kernel otherwise refuses the ruleset to
// a thread without administrator rights.
int LandlockRuleset::restrict_calling_thread() const noexcept {
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    if (fd_.valid() && ::syscall(kRestrictSelf, fd_.get(), 0U) != 0) {
        return errno;
    }
    return 0;
}

// Runs `work` under the rules on a new thread and waits for it, so the caller's own thread stays
// unrestricted. If the rules are refused, `work` does not run.
Status run_confined(const LandlockRuleset& ruleset, const std::function<void()>& work) {
    int refused = 0;
    std::exception_ptr thrown;
    std::thread worker([&] {
        refused = ruleset.restrict_calling_thread();
        if (refused != 0) {
            return;
        }
        // An exception that left the thread's function would end the whole process, so it is
        // carried over and thrown again in the caller.
        try {
            work();
        } catch (...) {
            thrown = std::current_exception();
        }
    });
    // `refused` and `thrown` are written by the other thread and may be read only after this.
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
