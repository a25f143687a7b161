// Figures for Zorazir Ovadi on the built-in bundle; prints, never asserts.
//   bench_network_guard [hosts]
// Goal: evaluate_host within 3x of a plain hash-set lookup of the same hosts, medians of rounds
// that run the paths in turn.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "app/resources.hpp"
#include "elapsed.hpp"
#include "goal_row.hpp"
#include "policies/network/bundle_store.hpp"
#include "policies/network/engine.hpp"
#include "policies/network/state.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace tarn::policies::network;
using Clock = std::chrono::steady_clock;
using tarn::bench::seconds_since;

// A third curated hosts, a third hosts below them, a third hosts no list names.
std::vector<std::string> mixed_hosts(const NetworkGuardBundle& bundle, std::size_t count) {
    // Each suffix group is keyed by a base domain and lists the labels found under it, so base
    // "example.com" with label "ads" gives "ads.example.com". The group's map is flattened into
    // one list that can be indexed by number.
    std::vector<std::string> curated;
    for (const auto& [base, labels] : bundle.presets.at("recommended").suffix_groups) {
        for (const auto& label : labels) {
            curated.push_back(label + "." + base);
        }
    }
    std::vector<std::string> hosts;
    hosts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Multiplying by a prime scatters neighbouring rounds of the loop over the list instead of
        // walking one base at a time. With 1,000 curated hosts, i = 0, 1, 2 picks entries 0, 919
        // and 838. The list must hold at least one host, since its size is the divisor.
        const std::string& known = curated[(i * 7919) % curated.size()];
        switch (i % 3) {
        case 0:
            hosts.push_back(known);
            break;
        case 1:
            // The prefix repeats after 97 values while the host below it varies: i = 100 falls in
            // this case and gives "cdn3." in front of the known host.
            hosts.push_back(fmt::format("cdn{}.{}", i % 97, known));
            break;
        default:
            hosts.push_back(fmt::format("www.site{}.example{}.test", i, i % 53));
            break;
        }
    }
    return hosts;
}

constexpr double kGoal = 3;
// The paths run in turn within each round, so that other work on the machine weighs on all of
// them alike; each figure is the median of its rounds.
constexpr int kRounds = 7;

struct Path {
    const char* name;
    std::function<std::size_t()> work; // answers its hits
    std::vector<double> ms = {};
    // Overwritten in each round, so the printed number is that of the last round. Returning it
    // also keeps the lookups' results in use, so the loops cannot be optimised away.
    std::size_t hits = 0;
};

// Prints the median rate of each path over `count` hosts; answers their median milliseconds.
std::vector<double> report(std::size_t count, std::vector<Path> paths) {
    for (int round = 0; round < kRounds; ++round) {
        for (Path& path : paths) {
            const auto start = Clock::now();
            path.hits = path.work();
            path.ms.push_back(seconds_since(start) * 1000);
        }
    }
    std::vector<double> medians;
    for (const Path& path : paths) {
        const double ms = tarn::bench::median(path.ms);
        // The time covers the whole batch: 100,000 hosts in 5 ms print as 20,000,000 /s and 50 ns
        // each.
        fmt::print("  {:<44} {:10.0f} /s  ({:.1f} ns each, {} hits, median of {} rounds)  {}\n",
                   path.name, count / ms * 1000, ms * 1e6 / count, path.hits, kRounds,
                   tarn::bench::machine_load());
        // Appended in the order the paths were given; the caller picks its figures out by that
        // index.
        medians.push_back(ms);
    }
    return medians;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    fmt::print("Zorazir Ovadi on the built-in bundle, {} mixed hosts  {}\n", count,
               tarn::bench::machine_load());
    fmt::print("  goal: evaluate_host within {}x of the hash-set floor\n", kGoal);

    auto start = Clock::now();
    auto builtin = load_bundled_bundle(tarn::app::network_guard_bundle_json());
    if (!builtin) {
        fmt::print("built-in bundle: {}  {}\n", builtin.error(), tarn::bench::machine_load());
        return 1;
    }
    fmt::print("  {:<44} {:10.3f} s  {}\n", "read and normalise the built-in bundle",
               seconds_since(start), tarn::bench::machine_load());
    for (const char* preset : {"recommended", "strict"}) {
        // The clock is restarted for each preset, and the figure is printed before the compiled
        // rules are destroyed at the end of the pass. These rules are only timed; the lookups
        // below use those held by the state.
        start = Clock::now();
        auto compiled = compile_network_guard_state({true, preset, {}, {}, std::nullopt}, *builtin);
        fmt::print("  {:<44} {:10.3f} s  {}\n", fmt::format("compile \"{}\"", preset),
                   seconds_since(start), tarn::bench::machine_load());
    }

    // Declared before the state so that the folder is destroyed after it.
    tarn::testing::TempDir dir;
    auto state = NetworkGuardState::create(dir / "bundle.json", *builtin);
    // The preset must stay the one mixed_hosts draws from, or the curated third would no longer be
    // hosts taken from the active list. The configuration is only replaced once the state exists.
    if (!state || !(*state)->replace_config({true, "recommended", {}, {}, std::nullopt})) {
        fmt::print("state could not be built\n");
        return 1;
    }
    const auto hosts = mixed_hosts(*builtin, count);
    const auto compiled = (*state)->compiled();

    // Holds its own strings and matches whole names only. A "cdn" host is found here only if that
    // full name is itself listed, so the floor's hit count need not equal that of the other paths.
    std::unordered_set<std::string> floor_set;
    for (std::string_view host : compiled->curated_rules.suffix_host_set.hosts()) {
        floor_set.emplace(host);
    }
    const auto medians =
        report(count, {{"floor: hash-set lookup",
                        [&] {
                            std::size_t hits = 0;
                            for (const auto& host : hosts) {
                                hits += floor_set.contains(host);
                            }
                            return hits;
                        }},
                       {"evaluate_with_compiled_state",
                        [&] {
                            std::size_t hits = 0;
                            for (const auto& host : hosts) {
                                // A refused host counts as a hit, which makes the number
                                // comparable with a successful lookup in the set.
                                hits += !evaluate_with_compiled_state(*compiled, host).allowed();
                            }
                            return hits;
                        }},
                       {"NetworkGuardState::evaluate_host", [&] {
                            std::size_t hits = 0;
                            for (const auto& host : hosts) {
                                hits += !(*state)->evaluate_host(host).allowed();
                            }
                            return hits;
                        }}});
    // These indexes follow the order of the paths above; reordering the list means changing them
    // too.
    const double floor_ms = medians[0];
    const double compiled_ms = medians[1];
    const double state_ms = medians[2];
    // Only the path through the state is held to the goal. The compiled rules get a plain figure
    // row, and the gap between the two is the cost of going through the state.
    tarn::bench::print_goal_row(
        {"network guard evaluate_host vs a hash-set lookup", state_ms, floor_ms, kGoal});
    tarn::bench::print_figure_row("network guard compiled rules vs a hash-set lookup", compiled_ms,
                                  floor_ms);
    return 0;
}
