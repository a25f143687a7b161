#include "fakes/local_runtimes/stand_in.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tarn::testing::stand_in {

void apply_start_mode() {
    const std::string mode = env_or("STAND_IN_START", "");
    if (mode == "crash") {
        // Ends without running destructors or exit handlers.
        std::_Exit(3);
    }
    if (mode == "hang") {
        serve_until_killed();
    }
}

void serve_until_killed() {
    // pause returns after a handled signal, hence the loop.
    for (;;) {
        ::pause();
    }
}

std::vector<std::string> reply_pieces(const std::string& prompt, std::optional<int> count) {
    std::vector<std::string> pieces;
    if (count) {
        for (int i = 0; i < *count; ++i) {
            pieces.push_back("w" + std::to_string(i) + " ");
        }
        return pieces;
    }
    const std::string text = "Stand-in reply to: " + prompt;
    std::string_view rest = text;
    while (!rest.empty()) {
        // "a b" gives "a " and "b".
        const auto space = rest.find(' ');
        const auto end = space == std::string_view::npos ? rest.size() : space + 1;
        pieces.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    return pieces;
}

std::string env_or(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::move(fallback);
}

} // namespace tarn::testing::stand_in
