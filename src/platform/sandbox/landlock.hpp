#pragma once

#include <filesystem>
#include <string>
#include <functional>
#include <vector>

#include "platform/fs/unique_fd.hpp"
#include "platform/result.hpp"

// Kernel confinement of launched programs (Landlock): a confined program reaches only the
// folders and files it was granted, whatever names or links it uses to get there.
namespace tarn::platform::sandbox {

// The kernel's Landlock ABI version; 0 when this kernel has none or it is turned off.
int landlock_abi();

enum class Access {
    // Read, list and run.
    Read,
    // Also create, write, rename and remove.
    ReadWrite,
};

struct ReplacedFile {
    std::filesystem::path path;
    std::string content;
};

struct PathGrant {
    std::filesystem::path path;
    Access access = Access::Read;

    bool operator==(const PathGrant&) const = default;
};

// What a confined program may reach. A grant covers the place its path names with everything
// beneath it; a missing path grants nothing, and so does a path that is or passes through a link
// (resolve grants first: a link planted later must not widen them). A withheld path stays out of
// reach even inside a grant and whichever link leads to it; a read-only one stays unwritable
// inside a grant that holds it (a grant given inside it keeps its rights). Both hold whether
// they exist yet or not. A grant holding one is narrowed to its entries, each granted on its
// own: the folders on the way get no rights of their own on the way to a withheld path (nothing
// can be listed or made directly in them) and only reading on the way to a read-only one.
struct Confinement {
    std::vector<PathGrant> grants;
    std::vector<std::filesystem::path> withheld;
    std::vector<std::filesystem::path> read_only;
    // Files shown with other content (a configuration without its secrets): read-only with that
    // content inside a private mount namespace, withheld where there is none.
    std::vector<ReplacedFile> replaced = {};
    // Inside a private mount namespace, nothing but the grants shows (read grants read-only, a
    // device granted as a device that its permissions let be written), with the root's links that
    // lead into them: no /dev, /proc or /tmp of its own. Landlock then adds only its scopes.
    // Without a namespace the grants are applied by Landlock as usual.
    bool shows_grants_only = false;
};

// A Landlock ruleset, built in the parent and applied in the child.
class LandlockRuleset {
public:
    // Error: "Landlock is not available on this kernel", or "Failed to build the sandbox
    // rules: {}" with the system's message.
    static Result<LandlockRuleset> build(const Confinement& confinement);

    // A ruleset with no rules on files, only the scopes (landlock_has_scopes); on a kernel without
    // them it restricts nothing but sets no_new_privs. Error: as build().
    static Result<LandlockRuleset> build_scopes();

    // Confines the calling thread and everything it starts from then on (setting no_new_privs
    // first). Async-signal-safe, so fit for a child between fork and exec. Answers 0 or errno.
    int restrict_calling_thread() const noexcept;

private:
    explicit LandlockRuleset(fs::UniqueFd fd) : fd_(std::move(fd)) {}

    fs::UniqueFd fd_;
};

// Whether this kernel's Landlock can also keep a confined program from signalling processes
// outside its confinement and from reaching abstract unix sockets (ABI 6); rulesets then do.
bool landlock_has_scopes();

// Runs `work` on a short-lived thread confined by `ruleset` and waits for it: a program that
// `work` starts (posix_spawn, fork) is confined from its first instruction, while the caller's
// own threads stay free. An exception of `work` reaches the caller. Error: "Failed to confine
// the program: {}" when the thread could not be confined (then `work` does not run).
Status run_confined(const LandlockRuleset& ruleset, const std::function<void()>& work);

} // namespace tarn::platform::sandbox
