// Figures for the workspace tools; prints, never asserts.
//   bench_workspace [files] [tree] [word] [glob]
// tool_grep and tool_glob against rg run directly on the same tree with the same arguments and
// read as far as the tool reads it: to the tool's limit of lines, where rg is ended (goal: at least
// 0.9x of that rg's throughput, medians of several rounds taken in turns). Cases: a common word and
// a glob over a large real tree (/usr/include by default), a rare pattern over a generated tree and
// the interface's node_modules. First the start every call pays for rg's confinement, which rg run
// directly does not; each case then also times rg as the tool must run it, confined in the folder
// it opened, so that the tool's own share shows apart from the confinement's. Then code maps per
// second over node_modules and context_scout_scan time on both trees.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "goal_row.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/glob.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/files/ripgrep.hpp"
#include "workspace/files/workspace_file.hpp"
#include "workspace/scan/code_map.hpp"
#include "workspace/scan/scan.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Clock = std::chrono::steady_clock;
using tarn::bench::machine_load;
using tarn::bench::median;
using tarn::bench::seconds_since;

constexpr const char* kRarePattern = "needle_[0-9]+";
constexpr int kRounds = 45;
constexpr double kGoal = 0.9;

void generate_tree(const fs::path& root, int files) {
    for (int i = 0; i < files; ++i) {
        const fs::path folder = root / fmt::format("pkg{:03}", i / 100);
        if (i % 100 == 0) {
            fs::create_directories(folder);
        }
        std::ofstream file(folder / fmt::format("file{:05}.ts", i));
        for (int line = 0; line < 30; ++line) {
            file << fmt::format("export const value{}_{} = compute({}, \"text\");\n", i, line,
                                line);
        }
        if (i % 1000 == 0) {
            file << fmt::format("// needle_{}\n", i);
        }
    }
}

// The same arguments tool_grep gives rg.
std::vector<std::string> rg_grep_arguments(const std::string& pattern) {
    auto arguments = workspace::files::rg_grep_options();
    arguments.insert(arguments.end(), {"--", pattern, "."});
    return arguments;
}

// The same arguments tool_glob gives rg.
std::vector<std::string> rg_glob_arguments(const std::string& pattern) {
    return {"--files", "-uu", "-g", pattern};
}

policies::mount::MountAllowlist allowing(const fs::path& root) {
    return {{{root.string(), true, std::nullopt}},
            {policies::mount::kDefaultBlockedPatterns.begin(),
             policies::mount::kDefaultBlockedPatterns.end()}};
}

// rg on its own: read until `lines` lines have come, then ended, as the tool reads it; with
// `to_end`, every line is read. Answers the lines read.
std::size_t bare_rg(const fs::path& tree, const std::vector<std::string>& arguments,
                    std::size_t lines, bool to_end) {
    auto command = platform::process::host_exec::async_host_command_in_dir("rg", tree);
    command.arguments = arguments;
    std::size_t seen = 0;
    const auto count = [&](std::string_view piece) {
        seen += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        return to_end || seen < lines;
    };
    (void)platform::process::run_program_within(command, workspace::files::kRipgrepLimit,
                                                platform::process::PastLimit::Kill, count);
    return seen;
}

// What every tool call pays before rg reads anything: the workspace opened, rg started in its
// private namespace and confined with Landlock, on an empty folder.
double confined_start() {
    tarn::testing::TempDir empty("tarn-bench-empty");
    const fs::path folder = fs::canonical(empty.path());
    const auto allowlist = allowing(folder);
    const workspace::files::GlobRequest request{"**/*.h", std::nullopt, folder.string()};
    std::vector<double> times;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        (void)workspace::files::glob_workspace(request, allowlist);
        times.push_back(seconds_since(start));
    }
    std::printf("a confined rg's start (tool_glob over an empty folder), paid by every call: "
                "%.4f s  %s\n",
                median(times), machine_load().c_str());
    return median(times);
}

// rg as the tool runs it, confined and started in the folder the tool opened, read until `lines`
// lines have come. Answers the lines read.
std::size_t confined_rg(const fs::path& tree, const policies::mount::MountAllowlist& allowlist,
                        const std::vector<std::string>& arguments, std::size_t lines) {
    const auto folder = workspace::files::locate_in_workspace(
        tree.string(), tree.string(), allowlist, true, policies::mount::PathKind::Directory,
        policies::mount::Reach::Read);
    if (!folder) {
        bench::fail_with(folder.error());
    }
    std::size_t seen = 0;
    (void)workspace::files::ripgrep_lines("bench", arguments, *folder,
                                          workspace::files::kRipgrepLimit,
                                          [&](std::string_view) { return ++seen < lines; });
    return seen;
}

// Medians of kRounds rounds: the tool, rg and the confined rg read as far as the tool reads it in
// turns, the tool first in every other round; then rg read to its end, whose long runs would slow
// whatever follows them.
void compare(const std::string& label, const fs::path& tree,
             const policies::mount::MountAllowlist& allowlist,
             const std::vector<std::string>& arguments, std::size_t limit, double confinement,
             const std::function<std::string()>& tool) {
    std::vector<double> tool_times;
    std::vector<double> floor_times;
    std::vector<double> confined_times;
    std::vector<double> whole_times;
    std::size_t confined_lines = 0;
    std::size_t tool_lines = 0;
    std::size_t floor_lines = 0;
    std::size_t whole_lines = 0;
    const auto run_tool = [&] {
        const auto start = Clock::now();
        const std::string output = tool();
        tool_times.push_back(seconds_since(start));
        tool_lines = static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1;
    };
    const auto run_floor = [&] {
        const auto start = Clock::now();
        floor_lines = bare_rg(tree, arguments, limit, false);
        floor_times.push_back(seconds_since(start));
    };
    const auto run_confined = [&] {
        const auto start = Clock::now();
        confined_lines = confined_rg(tree, allowlist, arguments, limit);
        confined_times.push_back(seconds_since(start));
    };
    for (int round = 0; round < kRounds; ++round) {
        if (round % 2 == 0) {
            run_tool();
            run_floor();
            run_confined();
        } else {
            run_floor();
            run_confined();
            run_tool();
        }
    }
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        whole_lines = bare_rg(tree, arguments, limit, true);
        whole_times.push_back(seconds_since(start));
    }
    const double tool_time = median(tool_times);
    const double floor_time = median(floor_times);
    const double whole_time = median(whole_times);
    const double ratio = floor_time / tool_time;
    std::printf("%s, medians of %d rounds:\n", label.c_str(), kRounds);
    std::printf("  tool                       %8.4f s  %zu lines  %s\n", tool_time, tool_lines,
                machine_load().c_str());
    std::printf("  floor: rg ended at %-5zu    %8.4f s  %zu lines  %s\n", limit, floor_time,
                floor_lines, machine_load().c_str());
    std::printf("  rg read to its end         %8.4f s  %zu lines  %s\n", whole_time, whole_lines,
                machine_load().c_str());
    std::printf("  goal: throughput >= %.2fx of the floor: %.2fx (%.2fx of rg to its end) -> %s  "
                "%s\n",
                kGoal, ratio, whole_time / tool_time, ratio >= kGoal ? "met" : "MISSED",
                machine_load().c_str());
    // The confinement's start is no part of rg's work, and no tool call goes without it.
    const double confined_ratio = (floor_time + confinement) / tool_time;
    std::printf("  with the confinement every call pays: %.2fx of the floor plus a confined start "
                "(%.4f s) -> %s  %s\n",
                confined_ratio, floor_time + confinement,
                confined_ratio >= kGoal ? "met" : "MISSED", machine_load().c_str());
    const double confined_time = median(confined_times);
    const double confined_floor_ratio = confined_time / tool_time;
    std::printf("  floor as the tool must run it: rg confined in its folder, ended at %zu lines "
                "%8.4f s -> %.2fx of it -> %s  %s\n",
                confined_lines, confined_time, confined_floor_ratio,
                confined_floor_ratio >= kGoal ? "met" : "MISSED", machine_load().c_str());
    // At least kGoal of bare rg's throughput: the tool's time at most 1 / kGoal of rg's.
    tarn::bench::print_goal_row(
        {label + ", confined, against bare rg", tool_time * 1000, floor_time * 1000, 1 / kGoal});
}

void compare_grep(const std::string& label, const fs::path& tree, const fs::path& allowed_root,
                  const std::string& pattern, double confinement) {
    const auto allowlist = allowing(allowed_root);
    const workspace::files::GrepRequest request{pattern, tree.string(), {}, {}, tree.string()};
    compare(fmt::format("tool_grep '{}' in {}", pattern, label), tree, allowlist,
            rg_grep_arguments(pattern), workspace::files::kGrepResultLimit, confinement,
            [&] { return workspace::files::grep_workspace(request, allowlist).output; });
}

void compare_glob(const std::string& label, const fs::path& tree, const std::string& pattern,
                  double confinement) {
    const auto allowlist = allowing(tree);
    const workspace::files::GlobRequest request{pattern, std::nullopt, tree.string()};
    compare(fmt::format("tool_glob '{}' in {}", pattern, label), tree, allowlist,
            rg_glob_arguments(pattern), workspace::files::kGlobResultLimit, confinement,
            [&] { return workspace::files::glob_workspace(request, allowlist).output; });
}

void code_maps_per_second(const fs::path& modules) {
    std::size_t files = 0;
    std::size_t bytes = 0;
    std::error_code error;
    const auto start = Clock::now();
    for (fs::recursive_directory_iterator it(modules, error), end; it != end && files < 5000;
         it.increment(error)) {
        if (error || !it->is_regular_file() || it->file_size() > workspace::scan::kMaxReadBytes) {
            continue;
        }
        const auto language = workspace::scan::language_for_path(it->path());
        if (!language || !workspace::scan::is_text_candidate(it->path())) {
            continue;
        }
        std::ifstream file(it->path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), {}};
        (void)workspace::scan::extract_code_map(it->path().native(), *language, text);
        ++files;
        bytes += text.size();
    }
    const double seconds = seconds_since(start);
    std::printf("code maps: %zu files (%.1f MiB) in %.2f s, %.0f files/s  %s\n", files,
                static_cast<double>(bytes) / (1024.0 * 1024.0), seconds,
                static_cast<double>(files) / seconds, machine_load().c_str());
}

void scan_time(const std::string& label, const fs::path& tree) {
    const auto start = Clock::now();
    auto response = workspace::scan::scan_workspace(
        {tree.string(), "compute value text renderer needle", std::nullopt, std::nullopt, false});
    const double seconds = seconds_since(start);
    std::printf("context_scout_scan %s: %.3f s, %llu files checked, %zu hits  %s\n", label.c_str(),
                seconds, response ? static_cast<unsigned long long>(response->files_checked) : 0ull,
                response ? response->hits.size() : 0, machine_load().c_str());
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const fs::path large = argc > 2 ? fs::path(argv[2]) : fs::path("/usr/include");
    const std::string word = argc > 3 ? argv[3] : "int";
    const std::string glob = argc > 4 ? argv[4] : "**/*.h";
    const double confinement = confined_start();
    if (fs::is_directory(large)) {
        const fs::path real_large = fs::canonical(large);
        compare_grep(real_large.string(), real_large, real_large, word, confinement);
        compare_glob(real_large.string(), real_large, glob, confinement);
    } else {
        std::printf("%s missing: its figures are skipped\n", large.c_str());
    }

    tarn::testing::TempDir temp("tarn-bench-workspace");
    const fs::path top = fs::canonical(temp.path());
    const fs::path tree = top / "tree";
    generate_tree(tree, files);
    std::printf("generated %d files\n", files);
    compare_grep("the generated tree", tree, top, kRarePattern, confinement);
    scan_time("generated tree", tree);

    const fs::path modules = fs::path(TARN_SOURCE_DIR) / "ui" / "node_modules";
    if (!fs::is_directory(modules)) {
        std::printf("ui/node_modules missing: the node_modules figures are skipped\n");
        return 0;
    }
    const fs::path real_modules = fs::canonical(modules);
    compare_grep("node_modules", real_modules, real_modules.parent_path(), kRarePattern,
                 confinement);
    code_maps_per_second(real_modules);
    scan_time("node_modules", real_modules);
    return 0;
}
