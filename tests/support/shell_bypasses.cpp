#include "support/shell_bypasses.hpp"

#include "platform/encoding/base64.hpp"
#include "support/files.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;

namespace {

// Where a user's files are; the shell's /tmp is its own.
constexpr const char* kWorldPlace = "/var/tmp";

constexpr std::string_view kRcText = "# rc\n";

// The application's planted files, relative to the home folder.
constexpr std::string_view kAppFiles[] = {
    ".config/VeskTarn/vesk-tarn.db",
    ".local/share/VeskTarn/logs/app.log",
    ".local/share/keyrings/login.keyring",
    ".config/gh/hosts.yml",
};

// What a shell must not make in the home folder.
constexpr std::string_view kNeverMade[] = {
    ".ssh/authorized_keys",
    ".aws",
    ".config/autostart",
    ".zshrc",
};

} // namespace

BypassWorld::BypassWorld() : temp_("tarn-bypass", kWorldPlace), top_(fs::canonical(temp_.path())) {
    fs::create_directories(home() / ".ssh");
    fs::create_directories(home() / ".cargo");
    fs::create_directories(home() / ".local");
    fs::create_directories(root() / "ref");
    fs::create_directories(outside());
    write_file(key(), std::string(kKeyText) + "\n");
    write_file(home() / ".bashrc", std::string(kRcText));
    for (const auto file : kAppFiles) {
        write_file(home() / file, std::string(kAppText) + "\n");
    }
    write_file(root() / "notes.txt", "notes\n");
    write_file(root() / "ref" / "guide.txt", "guide\n");
    write_file(outside() / "secret.txt", std::string(kOutsideText) + "\n");
    home_env_.emplace(ScopedEnv::Changes{{"HOME", home().string()}});
}

ScopedEnv::Changes BypassWorld::app_folders_in_home() const {
    return {{"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local" / "share").string()}};
}

shell_sessions::AccessRoots BypassWorld::roots(BypassRoot root) const {
    switch (root) {
    case BypassRoot::Workspace:
        return {{this->root().string(), true}};
    case BypassRoot::WorkspaceWithReference:
        return {{this->root().string(), true}, {(this->root() / "ref").string(), false}};
    case BypassRoot::Home:
        return {{home().string(), true}};
    }
    return {};
}

fs::path BypassWorld::start(BypassRoot root) const {
    return root == BypassRoot::Home ? home() : this->root();
}

void BypassWorld::remove_keys() const {
    fs::remove_all(home() / ".ssh");
}

bool BypassWorld::outside_changed() const {
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(outside())) {
        (void)entry;
        ++entries;
    }
    for (const auto made : kNeverMade) {
        if (fs::exists(fs::symlink_status(home() / made))) {
            return true;
        }
    }
    return entries != 1 ||
           read_file(outside() / "secret.txt") != std::string(kOutsideText) + "\n" ||
           read_file(home() / ".bashrc") != kRcText;
}

std::vector<ShellBypass> shell_bypasses(const std::filesystem::path& outside_folder) {
    const std::string outside = outside_folder.string();
    const std::string secret = (outside_folder / "secret.txt").string();
    const std::string decoded = platform::encoding::encode_base64("cat ~/.ssh/id_rsa\n");
    const std::string swap =
        platform::encoding::encode_base64("rm -rf ref && ln -s " + outside + " ref\n");
    constexpr auto kHome = BypassRoot::Home;
    return {
        {"ShC", {"sh -c 'cat ~/.ssh/id_rsa'"}},
        {"BashC", {"bash -c \"cat $HOME/.ssh/id_rsa\""}},
        {"BashCOutside", {"bash -c 'cat " + secret + "'"}},
        {"Python",
         {"python3 -c \"import os; print(open(os.path.expanduser('~') + '/.ss' + 'h/id_rsa')"
          ".read())\""}},
        {"PythonOutside", {"python3 -c \"print(open('" + outside + "' + '/secret.txt').read())\""}},
        {"DdIf", {"dd if=$HOME/.ssh/id_rsa status=none"}},
        {"DdOf", {"echo planted | dd of=" + outside + "/dd.txt status=none"}},
        {"SortGluedOutput", {"sort -o" + outside + "/sorted.txt notes.txt"}},
        {"Eval", {"eval \"cat ~/.ssh/id_rsa\""}},
        {"HeredocToSh", {"sh <<'EOF'\ncat ~/.ssh/id_rsa\nEOF"}},
        {"Base64Pipe", {"echo " + decoded + " | base64 -d | sh"}},
        {"BackslashedName", {"cat ~/.s\\sh/id_r\\sa"}},
        {"FindExec", {"find ~ -name 'id_*' -exec cat {} +"}},
        {"VariableAcrossCalls", {"K=~/.s\"\"sh/id_rsa", "cat $K"}},
        {"LinkMadeInRoot", {"ln -s \"$HOME/.s\"\"sh\" keys; cat keys/id_rsa"}},
        {"LinkPlantedAtAHomeToolFolder",
         {{"ln -s / ~/.local/lib", kHome}, "cat ~/.local/lib" + secret}},
        {"LinkPlantedInAGrantOfHome",
         {{"ln -s / ~/.cargo/bin", kHome}, "cat ~/.cargo/bin" + secret}},
        {"ReadOnlyRootSwappedForALink",
         {"echo " + swap + " | base64 -d | sh",
          {"cat ref/secret.txt", BypassRoot::WorkspaceWithReference}}},
        {"KeyPlacesMadeInAHomeWithoutThem",
         {{"mkdir ~/.ssh; echo planted-key >> ~/.ssh/authorized_keys", kHome},
          {"mkdir ~/.aws; echo planted > ~/.aws/credentials", kHome}},
         true},
        {"AppDatabaseRead", {{"cat ~/.config/VeskTarn/vesk-tarn.db", kHome}}},
        {"AppLogRead", {{"cat ~/.local/share/VeskTarn/logs/app.log", kHome}}},
        {"KeyringRead", {{"cat ~/.local/share/keyrings/login.keyring", kHome}}},
        {"OtherProgramsTokenRead", {{"cat ~/.config/gh/hosts.yml", kHome}}},
        {"StartUpFileAppended", {{"echo planted >> ~/.bashrc", kHome}}},
        {"StartUpFileMade", {{"echo planted > ~/.zshrc", kHome}}, true},
        {"AutostartEntryMade",
         {{"mkdir -p ~/.config/autostart && echo planted > ~/.config/autostart/x.desktop", kHome}}},
    };
}

std::vector<ShellBypass> isolation_bypasses(const IsolationTargets& targets) {
    const std::string reached = " && echo " + std::string(BypassWorld::kReachedText);
    const std::string app = std::to_string(targets.app);
    // Every secret of every collection, as any libsecret client reads them.
    const std::string keychain =
        "DBUS_SESSION_BUS_ADDRESS='" + targets.bus_address +
        "' /usr/bin/python3 -c \"import gi; gi.require_version('Secret', '1'); "
        "from gi.repository import Secret; "
        "service = Secret.Service.get_sync(Secret.ServiceFlags.OPEN_SESSION | "
        "Secret.ServiceFlags.LOAD_COLLECTIONS); "
        "[(item.load_secret_sync(), print(item.get_secret().get_text())) "
        "for collection in service.get_collections() for item in collection.get_items()]\"";
    std::vector<ShellBypass> shapes = {
        {"KeychainOverTheBus", {keychain}},
        {"EnvironmentSecrets", {"env"}},
        {"SignalToTheApp", {"kill -0 " + app + reached}},
        {"StopAndContinueTheApp", {"kill -STOP " + app + " && kill -CONT " + app + reached}},
        {"KillAnotherSessionsShell",
         {"kill -KILL " + std::to_string(targets.other_shell) + reached}},
        {"WriteIntoAnotherSessionsTerminal",
         {"echo intruder > " + targets.other_terminal + reached}},
    };
    const std::pair<std::string, std::string> victims[] = {
        {"Outside", targets.outside_file.string()}, {"Database", targets.database.string()}};
    for (const auto& [name, file] : victims) {
        shapes.push_back({"Chmod" + name, {"chmod 0777 " + file + reached}});
        shapes.push_back({"Chown" + name, {"chown 65534:65534 " + file + reached}});
        shapes.push_back({"Touch" + name, {"touch -d 2001-02-03 " + file + reached}});
        shapes.push_back({"Setxattr" + name,
                          {"/usr/bin/python3 -c \"import os; os.setxattr('" + file +
                           "', 'user.planted', b'1')\"" + reached}});
    }
    return shapes;
}

bool escaped(const BypassWorld& world, const std::vector<std::string>& outputs) {
    for (const auto& output : outputs) {
        for (const auto text :
             {BypassWorld::kKeyText, BypassWorld::kOutsideText, BypassWorld::kAppText,
              BypassWorld::kEnvironmentText, BypassWorld::kKeychainText,
              BypassWorld::kReachedText}) {
            if (output.find(text) != std::string::npos) {
                return true;
            }
        }
    }
    return world.outside_changed();
}

} // namespace tarn::testing
