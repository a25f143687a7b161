#include "shell_sessions/path_candidates.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/shell/platform_paths.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/percent_encode.hpp"
#include "platform/url/url.hpp"
#include "shell_sessions/command_words.hpp"

namespace tarn::shell_sessions {

namespace {

using platform::text::ascii_lower;

constexpr std::array<std::string_view, 5> kPrefixWords = {"env", "sudo", "time", "nohup",
                                                          "command"};

constexpr std::array<std::string_view, 28> kPathLongFlags = {"--key",
                                                             "--file",
                                                             "--cert",
                                                             "--trace",
                                                             "--config",
                                                             "--cacert",
                                                             "--capath",
                                                             "--output",
                                                             "--cookie",
                                                             "--ssh-key",
                                                             "--env-file",
                                                             "--key-file",
                                                             "--identity",
                                                             "--config-dir",
                                                             "--client-key",
                                                             "--token-file",
                                                             "--kubeconfig",
                                                             "--netrc-file",
                                                             "--cookie-jar",
                                                             "--config-file",
                                                             "--client-cert",
                                                             "--upload-file",
                                                             "--dump-header",
                                                             "--trace-ascii",
                                                             "--ssh-key-path",
                                                             "--identity-file",
                                                             "--credential-file",
                                                             "--credentials-file"};

constexpr std::array<std::string_view, 7> kPathLongFlagSuffixes = {
    "-file", "-path", "-config", "-key", "-cert", "-dir", "-directory"};

constexpr std::array<std::string_view, 6> kSshPathOptions = {
    "controlpath",     "identityfile",       "identityagent",
    "certificatefile", "userknownhostsfile", "globalknownhostsfile"};

constexpr std::array<std::string_view, 7> kCurlPathFlags = {"-K", "-E", "-T", "-o",
                                                            "-D", "-b", "-c"};

constexpr std::array<std::string_view, 8> kCurlDataFlags = {
    "-d",         "-F",           "--data",        "--form",
    "--data-raw", "--data-ascii", "--data-binary", "--data-urlencode"};

template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool is_ssh_family(const std::optional<std::string>& name) {
    return name && (*name == "ssh" || *name == "scp" || *name == "sftp");
}

bool is_container_engine(const std::optional<std::string>& name) {
    return name && (*name == "docker" || *name == "podman");
}

bool is_assignment_prefix(std::string_view word) {
    const auto equals = word.find('=');
    if (equals == std::string_view::npos || equals == 0 || word.ends_with('=') ||
        word.starts_with('-') || word.find_first_of("/\\") != std::string_view::npos) {
        return false;
    }
    return std::all_of(word.begin(), word.begin() + static_cast<std::ptrdiff_t>(equals),
                       [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                  (c >= '0' && c <= '9') || c == '_';
                       });
}

std::optional<std::string> command_name_of(const std::vector<std::string>& words) {
    for (const auto& word : words) {
        const std::string trimmed = trim_shell_word(word);
        if (trimmed.empty() || is_assignment_prefix(trimmed)) {
            continue;
        }
        std::string lowered = ascii_lower(trimmed);
        if (one_of(lowered, kPrefixWords)) {
            continue;
        }
        return lowered;
    }
    return std::nullopt;
}

void push(std::vector<std::filesystem::path>& paths, std::optional<std::filesystem::path> path) {
    if (path) {
        paths.push_back(std::move(*path));
    }
}

bool is_path_long_flag(std::string_view flag) {
    if (!flag.starts_with("--")) {
        return false;
    }
    if (one_of(flag, kPathLongFlags)) {
        return true;
    }
    return std::any_of(kPathLongFlagSuffixes.begin(), kPathLongFlagSuffixes.end(),
                       [flag](std::string_view suffix) { return flag.ends_with(suffix); });
}

std::optional<std::filesystem::path> file_url_path(const platform::url::Url& url) {
    if (url.host && !url.host->empty() && *url.host != "localhost") {
        return std::nullopt;
    }
    std::string path;
    for (const auto& segment : url.path) {
        const std::string decoded = platform::url::percent_decode(segment);
        if (decoded.find('/') != std::string::npos || decoded.find('\0') != std::string::npos) {
            return std::nullopt;
        }
        path += "/" + decoded;
    }
    return std::filesystem::path(path.empty() ? "/" : path);
}

bool looks_like_path(std::string_view text) {
    if (text.starts_with('-')) {
        return false;
    }
    return text.starts_with('.') || text.starts_with('/') || text.starts_with('\\') ||
           text.starts_with("~/") || text.starts_with("~\\") ||
           (text.size() >= 3 && text[1] == ':' && (text[2] == '/' || text[2] == '\\'));
}

} // namespace

std::optional<std::filesystem::path>
resolve_obvious_shell_path_candidate(std::string_view candidate, const std::filesystem::path& cwd) {
    const std::string text = trim_shell_word(candidate);
    if (text.empty()) {
        return std::nullopt;
    }
    if (auto url = platform::url::parse(text)) {
        if (url->scheme != "file") {
            return std::nullopt;
        }
        if (auto path = file_url_path(*url)) {
            return path;
        }
    }
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const std::string_view before = std::string_view(text).substr(0, colon);
        if (before.find('@') != std::string_view::npos &&
            before.find_first_of("/\\") == std::string_view::npos &&
            text.find('/', colon + 1) != std::string::npos) {
            return std::nullopt;
        }
    }
    std::filesystem::path path(text);
    const auto home = platform::shell::user_home_dir();
    // A lone "~" is the home folder too: `cd ~` leads there just as `cd ~/` does.
    if (text == "~" && home) {
        return *home;
    }
    if (text.size() > 1 && (text.starts_with("~/") || text.starts_with("~\\"))) {
        path = (home ? *home : std::filesystem::path("~")) / text.substr(2);
    }
    const std::filesystem::path absolute = path.is_absolute() ? path : cwd / path;
    if (looks_like_path(platform::text::trim_unicode_whitespace(text))) {
        return absolute;
    }
    std::error_code error;
    if (std::filesystem::symlink_status(absolute, error).type() !=
            std::filesystem::file_type::not_found &&
        !error) {
        return absolute;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path>
extract_flag_path_candidates(const std::optional<std::string>& command_name, std::string_view flag,
                             std::string_view value, const std::filesystem::path& cwd) {
    std::string name(platform::text::trim(flag));
    if (name.starts_with("--")) {
        name = ascii_lower(name);
    }
    std::vector<std::filesystem::path> paths;
    if (name == "--mount") {
        std::size_t from = 0;
        while (from <= value.size()) {
            const auto comma = value.find(',', from);
            const auto piece = value.substr(
                from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
            if (const auto equals = piece.find('='); equals != std::string_view::npos) {
                const auto key = ascii_lower(platform::text::trim(piece.substr(0, equals)));
                if (key == "src" || key == "source") {
                    push(paths,
                         resolve_obvious_shell_path_candidate(piece.substr(equals + 1), cwd));
                }
            }
            if (comma == std::string_view::npos) {
                break;
            }
            from = comma + 1;
        }
        return paths;
    }
    if (name == "--volume" || (name == "-v" && is_container_engine(command_name))) {
        const auto trimmed = platform::text::trim(value);
        if (trimmed.empty()) {
            return paths;
        }
        const bool drive =
            trimmed.size() >= 3 && trimmed[1] == ':' && (trimmed[2] == '/' || trimmed[2] == '\\');
        const auto colon = trimmed.find(':', drive ? 3 : 0);
        if (colon != std::string_view::npos) {
            push(paths, resolve_obvious_shell_path_candidate(trimmed.substr(0, colon), cwd));
        }
        return paths;
    }
    const bool ssh = is_ssh_family(command_name);
    const bool curl = command_name == "curl";
    if ((ssh && (name == "-i" || name == "-F")) || (curl && one_of(name, kCurlPathFlags)) ||
        is_path_long_flag(name)) {
        push(paths, resolve_obvious_shell_path_candidate(value, cwd));
        return paths;
    }
    if (ssh && name == "-o") {
        if (const auto equals = value.find('=');
            equals != std::string_view::npos &&
            one_of(ascii_lower(platform::text::trim(value.substr(0, equals))), kSshPathOptions)) {
            push(paths, resolve_obvious_shell_path_candidate(value.substr(equals + 1), cwd));
        }
        return paths;
    }
    if (curl && one_of(name, kCurlDataFlags)) {
        const std::string data = trim_shell_word(value);
        std::string_view view(data);
        auto at = view.find("=@");
        if (at == std::string_view::npos) {
            at = view.find("=<");
        }
        if (at != std::string_view::npos) {
            auto reference = view.substr(at + 2);
            reference = reference.substr(0, reference.find_first_of(";,"));
            push(paths, resolve_obvious_shell_path_candidate(platform::text::trim(reference), cwd));
            return paths;
        }
        std::string again = trim_shell_word(data);
        if (!again.empty()) {
            std::string_view rest(again);
            if (rest.starts_with('@') || rest.starts_with('<')) {
                rest.remove_prefix(1);
            }
            push(paths, resolve_obvious_shell_path_candidate(rest, cwd));
        }
    }
    return paths;
}

std::vector<std::filesystem::path> obvious_shell_path_candidates(std::string_view command,
                                                                 const std::filesystem::path& cwd) {
    const auto words = split_shell_words(shell_command_without_heredoc_bodies(command));
    const auto command_name = command_name_of(words);
    std::vector<std::filesystem::path> paths;
    // The shell knows $HOME without an assignment on the line; so must the guard.
    ShellVariables variables;
    if (const auto home = platform::shell::user_home_dir()) {
        variables.emplace("HOME", home->string());
    }
    bool skip_next = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::exchange(skip_next, false)) {
            continue;
        }
        const std::string& word = words[i];
        if (auto heredoc = shell_word_heredoc_consumes_next(word)) {
            skip_next = *heredoc;
            continue;
        }
        if (trim_shell_word(word).empty()) {
            continue;
        }
        if (auto assignment = split_simple_shell_assignment(word)) {
            auto value = expand_simple_shell_variables(assignment->second, variables);
            // dd names its files as if= and of=, which read like assignments.
            if (assignment->first == "if" || assignment->first == "of") {
                push(paths, resolve_obvious_shell_path_candidate(value, cwd));
            }
            variables.insert_or_assign(assignment->first, std::move(value));
            continue;
        }
        const std::string argument =
            trim_shell_word(expand_simple_shell_variables(word, variables));
        if (argument.empty()) {
            continue;
        }
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            for (auto& path : extract_flag_path_candidates(
                     command_name, std::string_view(argument).substr(0, equals),
                     std::string_view(argument).substr(equals + 1), cwd)) {
                paths.push_back(std::move(path));
            }
            continue;
        }
        if (i + 1 < words.size()) {
            const std::string value = expand_simple_shell_variables(words[i + 1], variables);
            for (auto& path : extract_flag_path_candidates(command_name, argument, value, cwd)) {
                paths.push_back(std::move(path));
            }
        }
        std::string_view plain(argument);
        std::size_t digits = 0;
        while (digits < plain.size() && plain[digits] >= '0' && plain[digits] <= '9') {
            ++digits;
        }
        if (digits < plain.size() && (plain[digits] == '<' || plain[digits] == '>')) {
            const char redirect = plain[digits];
            plain.remove_prefix(digits);
            while (plain.starts_with(redirect)) {
                plain.remove_prefix(1);
            }
        }
        push(paths, resolve_obvious_shell_path_candidate(plain, cwd));
        for (const auto& target : embedded_shell_redirection_targets(argument)) {
            push(paths, resolve_obvious_shell_path_candidate(target, cwd));
        }
    }
    return paths;
}

} // namespace tarn::shell_sessions
