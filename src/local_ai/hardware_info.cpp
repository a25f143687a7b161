/*
 * Gathers facts about the machine from two /proc files, the core count and lspci, and turns their
 * text into a LocalAIHardwareInfo. Reading is kept apart from parsing: the three parsers take
 * plain text and touch no files. Each source fails on its own, so a missing one leaves its field
 * empty and the others still filled.
 */
#include "local_ai/hardware_info.hpp"

#include <charconv>
#include <cmath>

#include "local_ai/cpu_cores.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/process/run_program.hpp"
#include "platform/text/lines.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

namespace text = platform::text;

// The pipeline's exit status is that of grep, which is nonzero when no line matches. A missing
// lspci or a machine without a display device therefore ends as an empty list.
constexpr std::string_view kGpuPipeline = "lspci 2>/dev/null | grep -Ei 'vga|3d|display'";

std::vector<std::string> detect_gpu_names() {
    // Not through the Flatpak launcher: the devices are read where the program runs.
    platform::process::HostCommand command{"sh", {"-c", std::string(kGpuPipeline)}};
    command.streams = platform::process::Streams::Capture;
    const auto exit = platform::process::run_program(command);
    if (!exit || !exit->success()) {
        return {};
    }
    return gpu_names_from_lspci(text::replace_invalid_utf8(exit->standard_output));
}

std::optional<std::string> read_proc_file(const char* path) {
    auto contents = platform::fs::read_file(path);
    return contents ? std::optional<std::string>(std::move(*contents)) : std::nullopt;
}

} // namespace

// `os` and `arch` are constants here and are not probed.
LocalAIHardwareInfo detect_hardware_info() {
    const auto cpuinfo = read_proc_file("/proc/cpuinfo");
    const auto meminfo = read_proc_file("/proc/meminfo");
    return {
        .os = "linux",
        .arch = "x86_64",
        .cpu_name = cpuinfo ? cpu_name_from_cpuinfo(*cpuinfo) : std::nullopt,
        .cpu_cores = available_cpu_cores(),
        .memory_gb = meminfo ? memory_gb_from_meminfo(*meminfo) : std::nullopt,
        .gpu_names = detect_gpu_names(),
    };
}

std::optional<std::string> cpu_name_from_cpuinfo(std::string_view cpuinfo) {
    constexpr std::string_view kKey = "model name";
    for (const auto line : text::split_lines(cpuinfo)) {
        if (!line.starts_with(kKey)) {
            continue;
        }
        // The search starts after the key. "model name\t: Example CPU" has its colon at index 11,
        // and trimming the rest gives "Example CPU". A matching line without a colon is passed
        // over for the next one.
        const auto colon = line.find(':', kKey.size());
        if (colon != std::string_view::npos) {
            return std::string(text::trim_unicode_whitespace(line.substr(colon + 1)));
        }
    }
    return std::nullopt;
}

// "MemTotal:  16303428 kB" gives 16303428 / 1024 / 1024 = 15.548, which rounds to 15.5. A line
// whose figure cannot be read is skipped.
std::optional<double> memory_gb_from_meminfo(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemTotal:";
    for (const auto line : text::split_lines(meminfo)) {
        if (!line.starts_with(kKey)) {
            continue;
        }
        const std::string_view rest = line.substr(kKey.size());
        const auto start = rest.find_first_not_of(" \t");
        if (start == std::string_view::npos) {
            continue;
        }
        // When nothing follows the figure, the second search returns npos and the length becomes
        // huge; substr cuts it off at the end of the line.
        const auto figure = rest.substr(start, rest.find_first_of(" \t", start) - start);
        double kib = 0;
        const auto [end, error] =
            std::from_chars(figure.data(), figure.data() + figure.size(), kib);
        // The number must fill the whole figure, so "12x" is refused and not read as 12.
        if (error != std::errc{} || end != figure.data() + figure.size()) {
            continue;
        }
        return std::round(kib / 1024.0 / 1024.0 * 10.0) / 10.0;
    }
    return std::nullopt;
}

std::vector<std::string> gpu_names_from_lspci(std::string_view output) {
    std::vector<std::string> names;
    for (const auto line : text::split_lines(text::trim_unicode_whitespace(output))) {
        // A line without a colon is kept whole as the name.
        const auto colon = line.find(':');
        const auto name = text::trim_unicode_whitespace(
            colon == std::string_view::npos ? line : line.substr(colon + 1));
        if (!name.empty()) {
            names.emplace_back(name);
        }
    }
    return names;
}

} // namespace tarn::local_ai
