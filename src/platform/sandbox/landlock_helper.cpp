/*
 * Turns a Confinement into a command line for a helper program and, inside that helper, turns the
 * command line back into a Confinement and applies it. The starter calls landlock_helper_words
 * first, then may slip further option pairs in before the closing "--", and appends the command
 * after it. In the helper, run_landlock_helper parses the pairs, checks the working folder, builds
 * the ruleset, restricts its own thread and then runs or serves the command. The two sides share
 * no state but the words, so an option written by one must be understood by the other.
 */
#include "platform/sandbox/landlock_helper.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/install/layout.hpp"
#include "platform/sandbox/serving_helper.hpp"

namespace tarn::platform::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRead = "--read";
constexpr std::string_view kWrite = "--write";
constexpr std::string_view kWithhold = "--withhold";
constexpr std::string_view kReadOnly = "--read-only";
constexpr std::string_view kInFolder = "--in-folder";
// Its value is "scopes": Landlock's scopes alone, for a namespace that shows only the grants.
constexpr std::string_view kConfine = "--confine";
// Its value is the descriptor the runs' standard output goes to: serving_helper.hpp.
constexpr std::string_view kServe = "--serve";
// Its value is a descriptor to read further options from, as bubblewrap's option of that name.
constexpr std::string_view kArguments = "--args";

// The 126 is handed back so that a caller can report and leave with one return statement.
int refuse(const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", kLandlockHelperName.data(), reason.c_str());
    return 126;
}

// The inode number is unique only within its filesystem, so the device goes in front: device 2049
// and inode 131 give "2049:131". Both sides compare this text, so they must build it here.
std::string folder_identity(const struct stat& status) {
    return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

std::optional<fs::path> executable(const fs::path& path) {
    if (::access(path.c_str(), X_OK) != 0) {
        return std::nullopt;
    }
    return path;
}

// The descriptor `number` names, none when it names none.
std::optional<int> descriptor(std::string_view number) {
    // The whole text must be a number: "3" gives 3, while "3x" stops short of the end, "-1" is
    // negative and an empty value does not parse, so these give none.
    int fd = -1;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || fd < 0) {
        return std::nullopt;
    }
    return fd;
}

struct HelperOptions {
    Confinement confinement;
    std::optional<std::string> expected_folder;
    bool scopes_only = false;
    std::optional<int> serve;
};

// One option and its value; the refusal when it is not one of the helper's.
std::optional<std::string> take_option(HelperOptions& options, std::string_view option,
                                       std::string_view value) {
    // Path options add up when repeated, while a second starting folder or serving descriptor
    // replaces the first. A known option with a value it does not take, such as a serving
    // descriptor that is no number, also falls through to the refusal.
    auto& confinement = options.confinement;
    if (option == kRead || option == kWrite) {
        confinement.grants.push_back(
            {std::string(value), option == kWrite ? Access::ReadWrite : Access::Read});
    } else if (option == kWithhold) {
        confinement.withheld.emplace_back(std::string(value));
    } else if (option == kReadOnly) {
        confinement.read_only.emplace_back(std::string(value));
    } else if (option == kInFolder) {
        options.expected_folder = std::string(value);
    } else if (option == kConfine && value == "scopes") {
        options.scopes_only = true;
    } else if (const auto output = descriptor(value); option == kServe && output) {
        options.serve = output;
    } else {
        return "unknown option " + std::string(option);
    }
    return std::nullopt;
}

// The zero-ended words of the file open on `number`, which is then closed: the command run next
// does not inherit it.
std::optional<std::vector<std::string>> read_option_file(std::string_view number) {
    const auto opened = descriptor(number);
    if (!opened) {
        return std::nullopt;
    }
    const int fd = *opened;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // A read may return less than was sent, so chunks are gathered until the end of the file;
        // an interrupted read is tried again.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    std::vector<std::string> words;
    // With "--read", zero, "/usr", zero (12 bytes), the zeros at 6 and 11 give two words and start
    // ends at 12. A last word without its zero makes the whole input fail, as it may have been cut
    // off; empty input gives no words.
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            return std::nullopt;
        }
        words.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

} // namespace

std::optional<fs::path> landlock_helper_program() {
    return executable(install::area_dir(install::Area::Libraries) / kLandlockHelperName);
}

std::vector<std::string> landlock_helper_words(const fs::path& helper,
                                               const Confinement& confinement) {
    std::vector<std::string> words{helper.string()};
    // The grants are left out here, so the helper gets no path options at all.
    if (confinement.shows_grants_only) {
        words.insert(words.end(), {std::string(kConfine), "scopes", "--"});
        return words;
    }
    for (const auto& grant : confinement.grants) {
        words.emplace_back(grant.access == Access::ReadWrite ? kWrite : kRead);
        words.push_back(grant.path.string());
    }
    for (const auto& withheld : confinement.withheld) {
        words.emplace_back(kWithhold);
        words.push_back(withheld.string());
    }
    for (const auto& kept : confinement.read_only) {
        words.emplace_back(kReadOnly);
        words.push_back(kept.string());
    }
    words.emplace_back("--");
    return words;
}

// Asks the open descriptor, not a name, so the answer stays that of the folder the starter opened.
std::string starting_folder_identity(int folder) {
    struct stat status {};
    // A folder that cannot be read has no identity any folder matches.
    return ::fstat(folder, &status) == 0 ? folder_identity(status) : "unreadable";
}

// The words must already end with "--", since the new pair goes in front of the last word; call
// this before the command is appended.
void add_starting_folder(int folder, std::vector<std::string>& words) {
    // Before the "--" that ends the helper's own words.
    words.insert(words.end() - 1, {std::string(kInFolder), starting_folder_identity(folder)});
}

void add_serving(int output, std::vector<std::string>& words) {
    words.insert(words.end() - 1, {std::string(kServe), std::to_string(output)});
}

int run_landlock_helper(int argc, char** argv) {
    HelperOptions options;
    std::optional<std::string> refusal;
    int at = 1;
    // Options are read in pairs, so "--" ends them only where an option is expected, not as a
    // value. For helper, --read, /usr, --, ls the index goes from 1 to 3 and stops, leaving the
    // command at 4.
    for (; at + 1 < argc && std::string_view(argv[at]) != "--" && !refusal; at += 2) {
        if (std::string_view(argv[at]) != kArguments) {
            refusal = take_option(options, argv[at], argv[at + 1]);
            continue;
        }
        const auto words = read_option_file(argv[at + 1]);
        if (!words || words->size() % 2 != 0) {
            refusal = std::string("cannot read the options passed on descriptor ") + argv[at + 1];
        }
        // Words from the descriptor go through take_option alone, so a nested "--args" or a "--"
        // among them is refused as unknown.
        for (std::size_t word = 0; words && word + 1 < words->size() && !refusal; word += 2) {
            refusal = take_option(options, (*words)[word], (*words)[word + 1]);
        }
    }
    if (refusal) {
        return refuse(*refusal);
    }
    auto& confinement = options.confinement;
    const auto& expected_folder = options.expected_folder;
    // Also catches a "--" with nothing after it, so command[0] below exists.
    if (at + 1 >= argc || std::string_view(argv[at]) != "--") {
        return refuse("no command to run");
    }
    // The namespace enters the working folder again by its name: a link put in its place since the
    // starter opened it would lead elsewhere.
    struct stat folder {};
    if (expected_folder &&
        (::stat(".", &folder) != 0 || folder_identity(folder) != *expected_folder)) {
        return refuse("the working folder was replaced while the program started");
    }
    auto ruleset =
        options.scopes_only ? LandlockRuleset::build_scopes() : LandlockRuleset::build(confinement);
    if (!ruleset) {
        return refuse(ruleset.error());
    }
    // Must come before the command is run or served, since what this thread starts afterwards
    // inherits the restriction; on failure nothing is started.
    if (const int refused = ruleset->restrict_calling_thread(); refused != 0) {
        return refuse(std::string("Failed to confine the program: ") + std::strerror(refused));
    }
    char** command = argv + at + 1;
    if (options.serve) {
        return serve_runs(command[0], *options.serve);
    }
    ::execvp(command[0], command);
    // Reached only when execvp failed. The error is kept first because fprintf may change errno,
    // and the exit status below depends on it.
    const int error = errno;
    std::fprintf(stderr, "%s: %s: %s\n", kLandlockHelperName.data(), command[0],
                 std::strerror(error));
    return error == ENOENT ? 127 : 126;
}

} // namespace tarn::platform::sandbox
