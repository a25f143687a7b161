#include "platform/sandbox/mount_namespace.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>

#include "platform/fs/beneath.hpp"
#include "platform/sandbox/key_agent.hpp"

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

bool at_or_beneath(const fs::path& path, const fs::path& folder) {
    return path == folder || beneath(path, folder);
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

// A place opened without following a link, shared by the binds made from it.
using OpenedPlace = std::shared_ptr<const platform::fs::UniqueFd>;

platform::fs::UniqueFd open_root() {
    return platform::fs::UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// `root` is a descriptor of /, shared by the places opened for one namespace.
std::optional<OpenedPlace> open_place(const fs::path& path, int root) {
    if (!path.is_absolute()) {
        return std::nullopt;
    }
    auto opened = platform::fs::open_beneath(root, path.relative_path(), O_PATH);
    if (!opened) {
        return std::nullopt;
    }
    return std::make_shared<const platform::fs::UniqueFd>(std::move(*opened));
}

class Layout {
public:
    // `root`: how the whole tree shows beneath what is bound (writable with a read-write grant of
    // / itself); none for not at all, the namespace's own empty root holding only what is bound.
    // Folders bound by descriptor are numbered from `first_folder`.
    Layout(const fs::path& bubblewrap, std::optional<Access> root, int first_folder)
        : words_{bubblewrap.string(), "--die-with-parent", "--unshare-pid"}, root_(root),
          first_folder_(first_folder) {
        if (root) {
            add({*root == Access::ReadWrite ? "--bind" : "--ro-bind", "/", "/"});
        }
        if (root == Access::ReadWrite) {
            writable_.push_back("/");
        }
    }

    void bind(const fs::path& source, const fs::path& target, Access access) {
        add({access == Access::ReadWrite ? "--bind" : "--ro-bind", source.string(),
             target.string()});
        note_bound(source == target, target, access);
    }

    // Binds the very place `source` opened (at `source_path`), whatever its name leads to now.
    void bind(const OpenedPlace& source, const fs::path& source_path, const fs::path& target,
              Access access) {
        platform::fs::UniqueFd copy(::fcntl(source->get(), F_DUPFD_CLOEXEC, 0));
        if (!copy.valid()) {
            return;
        }
        const int descriptor = first_folder_ + static_cast<int>(folders_.size());
        folders_.push_back(std::move(copy));
        add({access == Access::ReadWrite ? "--bind-fd" : "--ro-bind-fd", std::to_string(descriptor),
             target.string()});
        note_bound(source_path == target, target, access);
    }

    // bubblewrap binds a device by its name alone, which the system's own folders hold.
    void bind_device(const fs::path& device, Access access) {
        add({"--dev-bind", device.string(), device.string()});
        note_bound(true, device, access);
    }

    // The links in / whose names show nothing yet and that lead to what shows (/lib -> usr/lib
    // for the loader on a merged /usr), made again as they are.
    void link_root_entries() {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/", error)) {
            if (!entry.is_symlink(error) || !hidden(entry.path())) {
                continue;
            }
            // Read once and resolved from /, as the link itself is.
            const auto target = fs::read_symlink(entry.path(), error);
            const auto real = error ? std::nullopt : real_path(fs::path("/") / target);
            if (real && !hidden(*real)) {
                add({"--symlink", target.string(), entry.path().string()});
            }
        }
    }

    // Whether a read-only path still shows as it is on the host, read-only.
    bool shows_read_only(const fs::path& path) const {
        return std::ranges::none_of(
                   writable_,
                   [&](const fs::path& folder) { return at_or_beneath(path, folder); }) &&
               !hidden(path);
    }

    // Whether the namespace shows nothing of the host at `path`.
    bool hidden(const fs::path& path) const {
        const auto shown_by = [&](const fs::path& shown) { return at_or_beneath(path, shown); };
        if (!root_) {
            return std::ranges::none_of(shown_, shown_by);
        }
        if (std::ranges::any_of(kOwnMounts,
                                [&](std::string_view own) { return at_or_beneath(path, own); })) {
            return true;
        }
        return at_or_beneath(path, kTemp) && std::ranges::none_of(shown_in_temp_, shown_by);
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

    NamespaceWords finish() {
        // Its own root, once all is in place.
        if (!root_ && hidden("/")) {
            add({"--remount-ro", "/"});
        }
        words_.push_back("--");
        return {std::move(words_), std::move(folders_)};
    }

private:
    void note_bound(bool in_place, const fs::path& target, Access access) {
        if (in_place && beneath(target, kTemp)) {
            shown_in_temp_.push_back(target);
        }
        if (access == Access::ReadWrite) {
            writable_.push_back(target);
        }
        shown_.push_back(target);
    }

    std::vector<std::string> words_;
    std::optional<Access> root_;
    int first_folder_;
    std::vector<platform::fs::UniqueFd> folders_;
    std::vector<fs::path> shown_in_temp_;
    std::vector<fs::path> shown_;
    std::vector<fs::path> writable_;
};

struct OpenedGrant {
    fs::path path;
    Access access;
    OpenedPlace place;
};

// The grants that exist and hold no link, opened now, parents before what they hold.
std::vector<OpenedGrant> open_grants(const Confinement& confinement) {
    std::vector<OpenedGrant> grants;
    const auto root = open_root();
    for (const auto& grant : confinement.grants) {
        if (auto place = open_place(grant.path, root.get())) {
            grants.push_back({grant.path.lexically_normal(), grant.access, std::move(*place)});
        }
    }
    std::ranges::stable_sort(grants, {}, &OpenedGrant::path);
    return grants;
}

bool is_root(const fs::path& path) {
    return path == path.root_path();
}

// The whole tree read-only beneath the grants, with /dev, /proc and /tmp of its own.
void show_tree(Layout& layout, const std::vector<OpenedGrant>& grants,
               const std::optional<fs::path>& private_temp) {
    // The application made it, so its real path is its own; what it holds is the program's.
    auto temp = private_temp ? real_path(*private_temp) : std::nullopt;
    const auto temp_place = temp ? open_place(*temp, open_root().get()) : std::nullopt;
    if (!temp_place) {
        temp.reset();
    }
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
            layout.bind(grant.place, grant.path, grant.path, grant.access);
        }
    };
    place(false);
    layout.add({"--dev", "/dev", "--proc", "/proc"});
    if (temp) {
        layout.bind(*temp_place, *temp, kTemp, Access::ReadWrite);
        layout.bind(*temp_place, *temp, *temp, Access::ReadWrite);
    } else {
        layout.add({"--tmpfs", kTemp.string()});
    }
    place(true);
}

// The grants alone, each bound unless one above it shows it already, and the root's links that
// lead into them.
void show_grants(Layout& layout, const std::vector<OpenedGrant>& grants) {
    for (const auto& grant : grants) {
        if (grant.access == Access::Read && layout.shows_read_only(grant.path)) {
            continue;
        }
        struct stat status {};
        if (::fstat(grant.place->get(), &status) == 0 &&
            (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
            layout.bind_device(grant.path, grant.access);
        } else {
            layout.bind(grant.place, grant.path, grant.path, grant.access);
        }
    }
    layout.link_root_entries();
}

} // namespace

NamespaceWords mount_namespace_words(const fs::path& bubblewrap, const Confinement& confinement,
                                     const std::optional<fs::path>& private_temp,
                                     int first_passed) {
    const auto grants = open_grants(confinement);
    const bool writable_root = std::ranges::any_of(grants, [](const OpenedGrant& grant) {
        return grant.access == Access::ReadWrite && is_root(grant.path);
    });
    const auto root = confinement.shows_grants_only
                          ? std::nullopt
                          : std::optional(writable_root ? Access::ReadWrite : Access::Read);
    Layout layout(bubblewrap, root, first_passed + static_cast<int>(confinement.replaced.size()));
    if (confinement.shows_grants_only) {
        show_grants(layout, grants);
    } else {
        show_tree(layout, grants, private_temp);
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
                layout.bind(grant.place, grant.path, grant.path, Access::ReadWrite);
            }
        }
    }
    for (std::size_t at = 0; at < confinement.replaced.size(); ++at) {
        std::error_code error;
        const auto real = real_path(confinement.replaced[at].path);
        if (real && !layout.hidden(*real) && fs::is_regular_file(*real, error)) {
            layout.add({"--ro-bind-data", std::to_string(first_passed + static_cast<int>(at)),
                        real->string()});
        }
    }
    for (const auto& withheld : confinement.withheld) {
        if (auto real = real_path(withheld)) {
            layout.mask(*real);
        }
    }
    // A granted key agent's socket is bound with the grants.
    if (const auto agent = key_agent_socket(); agent && !reaches_key_agent(confinement)) {
        layout.mask(*agent);
    }
    for (const auto& socket : session_bus_sockets()) {
        if (auto real = real_path(socket)) {
            layout.mask(*real);
        }
    }
    return layout.finish();
}

} // namespace tarn::platform::sandbox
