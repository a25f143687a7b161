// Figures for the workspace tools; prints, never asserts.
//   bench_workspace [files]
// tool_grep against rg run directly on the same tree with the same arguments (goal: at least
// 0.9x of rg's throughput), code maps per second over the interface's node_modules sources, and
// context_scout_scan time on both trees.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "elapsed.hpp"
#include "platform/process/host_command.hpp"
#include "platform/process/run_program.hpp"
#include "support/temp_dir.hpp"
#include "workspace/files/grep.hpp"
#include "workspace/files/ripgrep.hpp"
#include "workspace/scan/code_map.hpp"
#include "workspace/scan/scan.hpp"
#include "workspace/scan/workspace_rules.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarn;
using Clock = std::chrono::steady_clock;
using tarn::bench::seconds_since;

constexpr const char* kPattern = "needle_[0-9]+";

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
std::vector<std::string> rg_arguments() {
    auto arguments = workspace::files::rg_grep_options();
    arguments.insert(arguments.end(), {"--", kPattern, "."});
    return arguments;
}

void compare_grep(const std::string& label, const fs::path& tree, const fs::path& allowed_root) {
    auto direct = platform::process::host_exec::async_host_command_in_dir("rg", tree);
    direct.arguments = rg_arguments();
    direct.streams = platform::process::Streams::Capture;
    const policies::mount::MountAllowlist allowlist{
        {{allowed_root.string(), true, std::nullopt}},
        {policies::mount::kDefaultBlockedPatterns.begin(),
         policies::mount::kDefaultBlockedPatterns.end()}};
    const workspace::files::GrepRequest request{kPattern, tree.string(), {}, {}, tree.string()};
    double rg_best = 1e9;
    double tool_best = 1e9;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        (void)platform::process::run_program(direct);
        rg_best = std::min(rg_best, seconds_since(start));
        start = Clock::now();
        (void)workspace::files::grep_workspace(request, allowlist);
        tool_best = std::min(tool_best, seconds_since(start));
    }
    std::printf("%s: rg %.3f s, tool_grep %.3f s, throughput %.2fx of rg (goal >= 0.90x)\n",
                label.c_str(), rg_best, tool_best, rg_best / tool_best);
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
    std::printf("code maps: %zu files (%.1f MiB) in %.2f s, %.0f files/s\n", files,
                static_cast<double>(bytes) / (1024.0 * 1024.0), seconds,
                static_cast<double>(files) / seconds);
}

void scan_time(const std::string& label, const fs::path& tree) {
    const auto start = Clock::now();
    auto response = workspace::scan::scan_workspace(
        {tree.string(), "compute value text renderer needle", std::nullopt, std::nullopt, false});
    std::printf("context_scout_scan %s: %.3f s, %llu files checked, %zu hits\n", label.c_str(),
                seconds_since(start),
                response ? static_cast<unsigned long long>(response->files_checked) : 0ull,
                response ? response->hits.size() : 0);
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    tarn::testing::TempDir temp("tarn-bench-workspace");
    const fs::path top = fs::canonical(temp.path());
    const fs::path tree = top / "tree";
    generate_tree(tree, files);
    std::printf("generated %d files\n", files);
    compare_grep("generated tree", tree, top);
    scan_time("generated tree", tree);

    const fs::path modules = fs::path(TARN_SOURCE_DIR) / "ui" / "node_modules";
    if (!fs::is_directory(modules)) {
        std::printf("ui/node_modules missing: the node_modules figures are skipped\n");
        return 0;
    }
    const fs::path real_modules = fs::canonical(modules);
    compare_grep("node_modules", real_modules, real_modules.parent_path());
    code_maps_per_second(real_modules);
    scan_time("node_modules", real_modules);
    return 0;
}
