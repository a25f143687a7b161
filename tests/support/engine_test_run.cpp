#include "support/engine_test_run.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <sstream>

#include <fmt/format.h>

#include "platform/text/ascii.hpp"
#include "product/engine_names.hpp"
#include "support/podman_test_engine.hpp"

namespace tarn::testing {

namespace {

constexpr std::string_view kNamePrefix = "vtt-";
constexpr std::string_view kImagePrefix = "localhost/vtt-";

// The run label's value in a listing: the value itself, or "key=value" among the labels joined
// with commas (as network listings give them).
std::string_view label_value(std::string_view labels) {
    const std::string key = fmt::format("{}=", product::kEngineTestRunLabel);
    if (const auto at = labels.find(key); at != std::string_view::npos) {
        labels.remove_prefix(at + key.size());
        return labels.substr(0, labels.find_first_of(", ]"));
    }
    return labels == "<no value>" || labels.find('=') != std::string_view::npos ? std::string_view()
                                                                                : labels;
}

// The run an object belongs to: its label when `labels_tell`, else the run its name starts with;
// empty for objects of no test run.
std::string run_of(std::string_view name, std::string_view labels, bool labels_tell) {
    if (const auto label = label_value(labels); labels_tell && !label.empty()) {
        return std::string(label);
    }
    if (name.starts_with(kImagePrefix)) {
        name.remove_prefix(kImagePrefix.size());
    } else if (name.starts_with(kNamePrefix)) {
        name.remove_prefix(kNamePrefix.size());
    } else {
        return {};
    }
    // "<pid>-<hex>-…"
    const auto pid_end = name.find('-');
    const auto run_end = pid_end == std::string_view::npos ? pid_end : name.find('-', pid_end + 1);
    if (run_end == std::string_view::npos) {
        return {};
    }
    return std::string(name.substr(0, run_end));
}

bool owner_is_alive(const std::string& run) {
    const auto dash = run.find('-');
    pid_t pid = 0;
    try {
        pid = static_cast<pid_t>(std::stol(run.substr(0, dash)));
    } catch (const std::exception&) {
        return false;
    }
    // A run of an earlier process that had this one's id is over.
    return pid > 0 && pid != ::getpid() && (::kill(pid, 0) == 0 || errno == EPERM);
}

struct Kind {
    const char* name;
    std::vector<std::string> list; // each line: name, a space, the run label or all labels
    std::vector<std::string> remove;
    // Containers take the labels of their image, and an image committed from a run's container
    // keeps that run's label: a container is known by its name alone, as images are.
    bool labels_tell;
};

std::vector<Kind> kinds() {
    const std::string label =
        fmt::format("{{{{index .Labels \"{}\"}}}}", product::kEngineTestRunLabel);
    // Containers first: the networks, pods, volumes and images they use go after them.
    return {
        {"container", {"ps", "-a", "--format", "{{.Names}}"}, {"rm", "-f", "-t", "0"}, false},
        {"pod",
         {"pod", "ps", "--format", "{{.Name}} " + label},
         {"pod", "rm", "-f", "-t", "0"},
         true},
        {"network",
         {"network", "ls", "--format", "{{.Name}} {{.Labels}}"},
         {"network", "rm"},
         true},
        {"volume",
         {"volume", "ls", "--format", "{{.Name}} " + label},
         {"volume", "rm", "-f"},
         true},
        {"image", {"images", "--format", "{{.Repository}}:{{.Tag}}"}, {"rmi"}, false},
    };
}

} // namespace

const std::string& engine_test_run() {
    static const std::string run = [] {
        std::random_device random;
        return fmt::format("{}-{:06x}", ::getpid(), random() & 0xffffff);
    }();
    return run;
}

void use_engine_test_run() {
    ::setenv(std::string(product::kEngineTestRunVariable).c_str(), engine_test_run().c_str(), 1);
}

std::string run_object_name(std::string_view name) {
    return fmt::format("{}{}-{}", kNamePrefix, engine_test_run(), name);
}

std::vector<std::string> run_object_labels() {
    return {"--label", fmt::format("{}={}", product::kEngineTestRunLabel, engine_test_run())};
}

AppEngineNames::AppEngineNames()
    : unset_({{std::string(product::kEngineTestRunVariable), std::nullopt}}) {}

std::string remove_abandoned_engine_objects(bool including_this_run) {
    std::string removed;
    for (const auto& kind : kinds()) {
        const auto listed = run_podman(kind.list);
        if (!listed.success()) {
            removed += fmt::format("{}s not listed: {}", kind.name, listed.standard_error);
        }
        std::istringstream lines(listed.standard_output);
        for (std::string line; std::getline(lines, line);) {
            const auto space = line.find(' ');
            const std::string name = line.substr(0, space);
            const std::string run(platform::text::trim(
                space == std::string::npos ? std::string_view()
                                           : std::string_view(line).substr(space + 1)));
            const std::string owner = run_of(name, run, kind.labels_tell);
            if (owner.empty() ||
                (owner == engine_test_run() ? !including_this_run : owner_is_alive(owner))) {
                continue;
            }
            auto remove = kind.remove;
            remove.push_back(name);
            const auto gone = run_podman(remove);
            removed +=
                fmt::format("{} {}{}\n", kind.name, name,
                            gone.success() ? "" : " (not removed: " + gone.standard_error + ")");
        }
    }
    return removed;
}

} // namespace tarn::testing
