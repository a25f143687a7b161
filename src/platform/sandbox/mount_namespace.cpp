#include "platform/sandbox/mount_namespace.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

const fs::path kTemp = "/tmp";

// Mounted afresh by the namespace: a grant there would bring the host's back.
constexpr std::array<std::string_view, 2> kOwnMounts = {"/dev", "/proc"};

bool beneath(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::optional<fs::path> real_path(const fs::path& path) {
    std::error_code error;
    auto real = fs::canonical(path, error);
    if (error) {
        return std::nullopt;
    }
    return real;
}

// The socket paths of the session bus (each unix:path= address, the runtime folder's bus) and
// of the user's service manager, which would start anything outside.
std::vector<fs::path> session_bus_sockets() {
    std::vector<fs::path> sockets;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::string_view rest = address;
        constexpr std::string_view kPath = "unix:path=";
        for (auto at = rest.find(kPath); at != std::string_view::npos; at = rest.find(kPath)) {
            rest.remove_prefix(at + kPath.size());
            sockets.emplace_back(std::string(rest.substr(0, rest.find_first_of(",;"))));
        }
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        sockets.push_back(fs::path(runtime) / "bus");
        sockets.push_back(fs::path(runtime) / "systemd" / "private");
    }
    return sockets;
}

class Layout {
public:
    // `writable_root`: a read-write grant of / itself leaves the whole tree writable.
    Layout(const fs::path& bubblewrap, bool writable_root)
        : words_{bubblewrap.string(),
                 "--die-with-parent",
                 "--unshare-pid",
                 writable_root ? "--bind" : "--ro-bind",
                 "/",
                 "/"} {
        if (writable_root) {
            writable_.push_back("/");
        }
    }

    void bind(const fs::path& source, const fs::path& target, Access access) {
        add({access == Access::ReadWrite ? "--bind" : "--ro-bind", source.string(),
             target.string()});
        if (source == target && beneath(target, kTemp)) {
            shown_in_temp_.push_back(target);
        }
        if (access == Access::ReadWrite) {
            writable_.push_back(target);
        }
    }

    // Whether a read-only path still shows as it is on the host, read-only.
    bool shows_read_only(const fs::path& path) const {
        return std::ranges::none_of(writable_,
                                    [&](const fs::path& folder) {
                                        return path == folder || beneath(path, folder);
                                    }) &&
               !hidden(path);
    }

    // Whether the namespace shows nothing of the host at `path`.
    bool hidden(const fs::path& path) const {
        if (std::ranges::any_of(kOwnMounts, [&](std::string_view own) {
                return path == own || beneath(path, own);
            })) {
            return true;
        }
        return (path == kTemp || beneath(path, kTemp)) &&
               std::ranges::none_of(shown_in_temp_, [&](const fs::path& shown) {
                   return path == shown || beneath(path, shown);
               });
    }

    void mask(const fs::path& path) {
        if (hidden(path)) {
            return;
        }
        std::error_code error;
        if (fs::is_directory(path, error)) {
            add({"--tmpfs", path.string(), "--remount-ro", path.string()});
        } else {
            add({"--ro-bind", "/dev/null", path.string()});
        }
    }

    void add(std::initializer_list<std::string> words) { words_.insert(words_.end(), words); }

    std::vector<std::string> finish() {
        words_.push_back("--");
        return std::move(words_);
    }

private:
    std::vector<std::string> words_;
    std::vector<fs::path> shown_in_temp_;
    std::vector<fs::path> writable_;
};

struct RealGrant {
    fs::path path;
    Access access;
};

// The grants that exist, by their real paths, parents before what they hold.
std::vector<RealGrant> real_grants(const Confinement& confinement) {
    std::vector<RealGrant> grants;
    for (const auto& grant : confinement.grants) {
        if (auto real = real_path(grant.path)) {
            grants.push_back({std::move(*real), grant.access});
        }
    }
    std::ranges::stable_sort(grants, {}, &RealGrant::path);
    return grants;
}

bool is_root(const fs::path& path) {
    return path == path.root_path();
}

} // namespace

std::vector<std::string> mount_namespace_words(const fs::path& bubblewrap,
                                               const Confinement& confinement,
                                               const std::optional<fs::path>& private_temp,
                                               int first_content) {
    const auto grants = real_grants(confinement);
    Layout layout(bubblewrap, std::ranges::any_of(grants, [](const RealGrant& grant) {
                      return grant.access == Access::ReadWrite && is_root(grant.path);
                  }));
    const auto temp = private_temp ? real_path(*private_temp) : std::nullopt;
    const auto place = [&](bool in_temp) {
        for (const auto& grant : grants) {
            const bool beneath_temp = beneath(grant.path, kTemp);
            if (is_root(grant.path) || beneath_temp != in_temp || grant.path == temp ||
                (!beneath_temp && layout.hidden(grant.path))) {
                continue;
            }
            // A read-only grant already shows as it is, unless something above it was bound
            // writable or replaced.
            if (grant.access == Access::Read && layout.shows_read_only(grant.path)) {
                continue;
            }
            layout.bind(grant.path, grant.path, grant.access);
        }
    };
    place(false);
    layout.add({"--dev", "/dev", "--proc", "/proc"});
    if (temp) {
        layout.bind(*temp, kTemp, Access::ReadWrite);
        layout.bind(*temp, *temp, Access::ReadWrite);
    } else {
        layout.add({"--tmpfs", kTemp.string()});
    }
    place(true);
    if (const char* agent = std::getenv("SSH_AUTH_SOCK")) {
        if (auto socket = real_path(agent); socket && layout.hidden(*socket)) {
            layout.bind(*socket, *socket, Access::Read);
        }
    }
    // A read-only place inside a writable grant is bound read-only over it; grants given inside
    // that place keep their rights, so they are bound again above it.
    for (const auto& kept : confinement.read_only) {
        const auto real = real_path(kept);
        if (!real || layout.hidden(*real) || layout.shows_read_only(*real)) {
            continue;
        }
        layout.bind(*real, *real, Access::Read);
        for (const auto& grant : grants) {
            if (grant.access == Access::ReadWrite && beneath(grant.path, *real)) {
                layout.bind(grant.path, grant.path, Access::ReadWrite);
            }
        }
    }
    for (std::size_t at = 0; at < confinement.replaced.size(); ++at) {
        std::error_code error;
        const auto real = real_path(confinement.replaced[at].path);
        if (real && !layout.hidden(*real) && fs::is_regular_file(*real, error)) {
            layout.add({"--ro-bind-data", std::to_string(first_content + static_cast<int>(at)),
                        real->string()});
        }
    }
    for (const auto& withheld : confinement.withheld) {
        if (auto real = real_path(withheld)) {
            layout.mask(*real);
        }
    }
    for (const auto& socket : session_bus_sockets()) {
        if (auto real = real_path(socket)) {
            layout.mask(*real);
        }
    }
    return layout.finish();
}

} // namespace tarn::platform::sandbox
