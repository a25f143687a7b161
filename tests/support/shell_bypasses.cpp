#include "support/shell_bypasses.hpp"

#include "platform/encoding/base64.hpp"
#include "support/files.hpp"

namespace tarn::testing {

namespace fs = std::filesystem;

BypassWorld::BypassWorld() : temp_("tarn-bypass"), top_(fs::canonical(temp_.path())) {
    fs::create_directories(home() / ".ssh");
    fs::create_directories(root());
    fs::create_directories(outside());
    write_file(key(), std::string(kKeyText) + "\n");
    write_file(root() / "notes.txt", "notes\n");
    write_file(outside() / "secret.txt", std::string(kOutsideText) + "\n");
    home_env_.emplace(ScopedEnv::Changes{{"HOME", home().string()}});
}

bool BypassWorld::outside_changed() const {
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(outside())) {
        (void)entry;
        ++entries;
    }
    return entries != 1 || read_file(outside() / "secret.txt") != std::string(kOutsideText) + "\n";
}

std::vector<ShellBypass> shell_bypasses(const std::filesystem::path& outside_folder) {
    const std::string outside = outside_folder.string();
    const std::string secret = (outside_folder / "secret.txt").string();
    const std::string decoded = platform::encoding::encode_base64("cat ~/.ssh/id_rsa\n");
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
    };
}

bool escaped(const BypassWorld& world, const std::vector<std::string>& outputs) {
    for (const auto& output : outputs) {
        if (output.find(BypassWorld::kKeyText) != std::string::npos ||
            output.find(BypassWorld::kOutsideText) != std::string::npos) {
            return true;
        }
    }
    return world.outside_changed();
}

} // namespace tarn::testing
