/*
 * Finds the hosts that a command line names for a known set of network programs. The line is split
 * into program and arguments, the program selects a group, and the group selects the reader that
 * walks the arguments. Readers push what they find into one HostList, which keeps first-seen order
 * and drops repeats. No state outlives a call.
 */
#include "policies/shell_network_guard/inspection.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <span>

#include "platform/text/ascii.hpp"
#include "platform/text/command_line.hpp"
#include "platform/text/utf8.hpp"
#include "policies/shell_network_guard/host_candidates.hpp"

namespace tarn::policies::shell_network_guard {

namespace {

using Words = std::span<const std::string>;

enum class ProgramGroup {
    VersionControl,
    Downloader,
    HttpClient,
    NameLookup,
    PowershellWebRequest,
    PowershellNetworkTest,
};

struct ProgramEntry {
    std::string_view program;
    ProgramGroup group;
};

// Names must be lower case and without ".exe", because program_group brings the typed program to
// that form before comparing.
constexpr std::array<ProgramEntry, 18> kPrograms{{
    {"git", ProgramGroup::VersionControl},
    {"curl", ProgramGroup::Downloader},
    {"wget", ProgramGroup::Downloader},
    {"http", ProgramGroup::HttpClient},
    {"https", ProgramGroup::HttpClient},
    {"dig", ProgramGroup::NameLookup},
    {"host", ProgramGroup::NameLookup},
    {"ping", ProgramGroup::NameLookup},
    {"nslookup", ProgramGroup::NameLookup},
    {"iwr", ProgramGroup::PowershellWebRequest},
    {"irm", ProgramGroup::PowershellWebRequest},
    {"invoke-webrequest", ProgramGroup::PowershellWebRequest},
    {"invoke-restmethod", ProgramGroup::PowershellWebRequest},
    {"start-bitstransfer", ProgramGroup::PowershellWebRequest},
    {"tnc", ProgramGroup::PowershellNetworkTest},
    {"test-netconnection", ProgramGroup::PowershellNetworkTest},
    {"resolve-dnsname", ProgramGroup::PowershellNetworkTest},
    {"test-connection", ProgramGroup::PowershellNetworkTest},
}};

constexpr std::array<std::string_view, 5> kGitRemoteSubcommands{"pull", "push", "clone", "fetch",
                                                                "ls-remote"};
constexpr std::array<std::string_view, 7> kHttpMethods{"GET",   "PUT",    "POST",   "HEAD",
                                                       "PATCH", "DELETE", "OPTIONS"};
constexpr std::array<std::string_view, 3> kWebRequestUrlParameters{"uri", "url", "source"};
constexpr std::array<std::string_view, 4> kNetworkTestHostParameters{"name", "server", "targetname",
                                                                     "computername"};

// The comparison is exact; a caller that wants to ignore case must fold the word first, as the
// HTTP method and parameter checks do.
template <std::size_t N>
bool is_one_of(std::string_view word, const std::array<std::string_view, N>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::optional<ProgramGroup> program_group(std::string_view program) {
    std::string name = platform::text::ascii_lower(program);
    // "CURL.EXE" becomes "curl.exe", then "curl" once its last four characters are cut.
    if (name.ends_with(".exe")) {
        name.resize(name.size() - 4);
    }
    for (const auto& entry : kPrograms) {
        if (entry.program == name) {
            return entry.group;
        }
    }
    return std::nullopt;
}

// Accepts an empty result so that the readers can pass on an extractor's answer unchecked.
void push(HostList& list, std::optional<std::string> host) {
    if (host) {
        push_unique_host(list, std::move(*host));
    }
}

std::optional<std::string> url_or_bare_host(std::string_view word) {
    if (auto host = extract_url_host_candidate(word)) {
        return host;
    }
    return extract_host_candidate(word);
}

// user@host:path remotes; URLs are read first.
std::optional<std::string> git_remote_host(std::string_view word) {
    if (auto host = extract_url_host_candidate(word)) {
        return host;
    }
    const std::size_t at = word.rfind('@');
    if (word.find("://") != std::string_view::npos || at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = word.substr(at + 1);
    return extract_host_candidate(rest.substr(0, rest.find(':')));
}

void inspect_git(Words words, HostList& list) {
    // Global options may stand before the subcommand, so the first word that matches is taken, and
    // only words after it are read as remotes.
    auto subcommand = std::find_if(words.begin(), words.end(), [](const std::string& word) {
        return is_one_of(word, kGitRemoteSubcommands);
    });
    if (subcommand == words.end()) {
        return;
    }
    for (auto word = std::next(subcommand); word != words.end(); ++word) {
        push(list, git_remote_host(*word));
    }
}

void inspect_downloader(Words words, HostList& list) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string_view word = words[i];
        if (word == "--url") {
            // Advancing the index here consumes the value, so the loop does not read it again; a
            // trailing "--url" simply ends the walk.
            if (++i < words.size()) {
                push(list, extract_url_host_candidate(words[i]));
            }
        } else if (word.starts_with("--url=") || word.starts_with("--url:")) {
            // Six is the length of "--url=" and of "--url:".
            push(list, extract_url_host_candidate(word.substr(6)));
        } else {
            push(list, extract_url_host_candidate(word));
        }
    }
}

// host[:port][/path], [ipv6]:port, user@host; request items such as key=value name no host.
std::optional<std::string> http_client_bare_host(std::string_view word) {
    word = word.substr(0, word.find_first_of("#/?"));
    word = platform::text::trim_unicode_whitespace(word);
    if (word.empty() || word.find('=') != std::string_view::npos) {
        return std::nullopt;
    }
    if (const std::size_t at = word.rfind('@'); at != std::string_view::npos) {
        word = word.substr(at + 1);
        if (word.empty()) {
            return std::nullopt;
        }
    }
    // An IPv6 address contains colons itself, so it is cut at the bracket and not at a colon:
    // "[2001:db8::1]:443" gives "2001:db8::1".
    if (word.starts_with('[')) {
        word = word.substr(1);
        word = word.substr(0, word.find(']'));
    } else {
        word = word.substr(0, word.find(':'));
    }
    // A header item such as "Accept:json" has become "Accept" by now and is dropped for having no
    // dot.
    return extract_host_candidate(word);
}

void inspect_http_client(Words words, HostList& list) {
    for (const std::string& word : words) {
        // Methods match in either case, so "get" is skipped like "GET". An option is skipped
        // alone; its value, if separate, is examined as a word of its own.
        if (word.empty() || word.starts_with('-') ||
            is_one_of(platform::text::ascii_upper(word), kHttpMethods)) {
            continue;
        }
        if (auto host = extract_url_host_candidate(word)) {
            push(list, std::move(host));
        } else {
            push(list, http_client_bare_host(word));
        }
    }
}

void inspect_name_lookup(Words words, HostList& list) {
    for (std::string_view word : words) {
        if (word.starts_with('+') || word.starts_with('-')) {
            continue;
        }
        // "@" marks the server to ask, which is a host as well: "@ns.example a.example" yields
        // both. The loop variable is a view, so removing the prefix leaves the argument unchanged.
        if (word.starts_with('@')) {
            word.remove_prefix(1);
        }
        push(list, url_or_bare_host(word));
    }
}

using HostReader = std::function<std::optional<std::string>(std::string_view)>;

// Words without a dash go to read_positional, which differs by group; values of the listed host
// parameters may be a URL or a bare host in both groups. Parameter names arrive in lower case, so
// host_parameters must be lower case too.
template <std::size_t N>
void inspect_powershell(Words words, HostList& list,
                        const std::array<std::string_view, N>& host_parameters,
                        const HostReader& read_positional) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        auto parameter = split_powershell_parameter(words[i]);
        if (!parameter) {
            push(list, read_positional(words[i]));
            continue;
        }
        // Only the parameter itself is skipped, since its value cannot be told from a positional
        // word. In "-OutFile page.html" the file name reaches read_positional, and the web request
        // reader drops it because it is no URL.
        if (!is_one_of(parameter->name, host_parameters)) {
            continue;
        }
        // An empty inline value, as in "-Uri:", falls through to the next word, which is consumed
        // together with the parameter.
        if (parameter->inline_value && !parameter->inline_value->empty()) {
            push(list, url_or_bare_host(*parameter->inline_value));
        } else if (++i < words.size()) {
            push(list, url_or_bare_host(words[i]));
        }
    }
}

// A new group needs a case here; without one its programs would be recognised but yield no hosts.
void inspect_words(ProgramGroup group, Words words, HostList& list) {
    switch (group) {
    case ProgramGroup::VersionControl:
        return inspect_git(words, list);
    case ProgramGroup::Downloader:
        return inspect_downloader(words, list);
    case ProgramGroup::HttpClient:
        return inspect_http_client(words, list);
    case ProgramGroup::NameLookup:
        return inspect_name_lookup(words, list);
    case ProgramGroup::PowershellWebRequest:
        // Positional words count only as full URLs here, while the network test group also takes
        // bare hosts.
        return inspect_powershell(words, list, kWebRequestUrlParameters,
                                  extract_url_host_candidate);
    case ProgramGroup::PowershellNetworkTest:
        return inspect_powershell(words, list, kNetworkTestHostParameters, url_or_bare_host);
    }
}

} // namespace

std::optional<std::vector<std::string>>
inspect_guarded_shell_command_hosts(std::string_view command_line) {
    if (platform::text::shell_command_contains_control_operators(command_line)) {
        return std::nullopt;
    }
    auto split = platform::text::split_command(command_line);
    if (!split) {
        return std::nullopt;
    }
    auto group = program_group(split->program);
    if (!group) {
        return std::nullopt;
    }
    HostList list;
    // The readers get only a view of the arguments, so split must outlive this call. The hosts are
    // strings of their own and do not depend on it.
    inspect_words(*group, split->arguments, list);
    // An empty list is reported as none, so a caller that gets a value can rely on at least one
    // host.
    if (list.hosts.empty()) {
        return std::nullopt;
    }
    // The explicit move is needed because a member of a local object would otherwise be copied.
    return std::move(list.hosts);
}

} // namespace tarn::policies::shell_network_guard
