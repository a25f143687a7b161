/*
 * Works on command lines and program output as text and starts no process itself. One part splits
 * a plain ls command into words, from which an equivalent line for the program can be joined.
 * Another scans a finished rewrite once from left to right, copying it while it tracks quotes and
 * command starts, and puts the quoted program path where the bare word stood. Text outside quotes
 * is decoded by whole UTF-8 characters, so white space beyond ASCII separates words too.
 */
#include "context_saver/rewrite.hpp"

#include <sys/stat.h>

#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::context_saver::rewrite {

namespace {

constexpr std::string_view kLsSpecialCharacters = "\n\r\"$&'();<>\\`|";

bool is_white_space(char32_t code_point) {
    return (code_point >= 9 && code_point <= 13) || code_point == ' ' ||
           platform::text::is_unicode_white_space(code_point);
}

// Runs of white space produce no empty words: "ls   -a" gives "ls" and "-a".
std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    while (!text.empty()) {
        const auto next = platform::text::next_utf8_char(text);
        if (is_white_space(next.code_point)) {
            if (!word.empty()) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is collected.
                word.clear();
            }
        } else {
            word.append(text.substr(0, next.length));
        }
        text.remove_prefix(next.length);
    }
    if (!word.empty()) {
        words.push_back(std::move(word));
    }
    return words;
}

// Inside single quotes a shell takes every character literally except the closing quote. Each
// single quote in the path therefore closes the quoting, adds a double-quoted single quote and
// opens it again: /opt/it's/rtk becomes '/opt/it'"'"'s/rtk'.
std::string quoted_program_path(const std::filesystem::path& binary) {
    const std::string path = platform::text::replace_invalid_utf8(binary.native());
    std::string quoted = "'";
    for (const char c : path) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

// Whether `text` starts with the program word: "rtk" followed by the end, white space or a
// command separator.
bool starts_with_program_word(std::string_view text) {
    if (!text.starts_with("rtk")) {
        return false;
    }
    const std::string_view rest = text.substr(3);
    // The emptiness test must come first, since front() needs at least one character. "rtk;" and
    // "rtk ls" match here, while "rtk-old" and "rtk/ls" do not.
    if (rest.empty() || rest.front() == '&' || rest.front() == ';' || rest.front() == '|') {
        return true;
    }
    return is_white_space(platform::text::next_utf8_char(rest).code_point);
}

} // namespace

EnvVars helper_env_vars(const std::filesystem::path& database) {
    return {{"RTK_DB_PATH", platform::text::replace_invalid_utf8(database.native())},
            {"RTK_TELEMETRY_DISABLED", "1"},
            {"RTK_TEE", "0"}};
}

Result<GainExportSummary> parse_gain_summary_json(std::string_view text) {
    auto data = read_record<GainExportData>(text);
    if (!data) {
        return fail(fmt::format("Failed to parse Context Saver stats: {}", data.error()));
    }
    return data->summary;
}

std::optional<std::vector<std::string>> parse_context_saver_ls_args(std::string_view command) {
    const std::string_view trimmed = platform::text::trim_unicode_whitespace(command);
    // Trimming has already dropped a line feed at either end, while one inside the command rejects
    // it. Text that passes is not empty, so there is a first word to look at below.
    if (trimmed.empty() || trimmed.find_first_of(kLsSpecialCharacters) != std::string_view::npos) {
        return std::nullopt;
    }
    auto words = split_words(trimmed);
    if (words.front() == "ls") {
        return std::vector<std::string>(words.begin() + 1, words.end());
    }
    // The second word must be ls itself, so "command ls -a" yields "-a" but "command -v ls" yields
    // none.
    if (words.size() >= 2 && words[0] == "command" && words[1] == "ls") {
        return std::vector<std::string>(words.begin() + 2, words.end());
    }
    return std::nullopt;
}

std::optional<std::string>
build_context_saver_ls_exec_command(std::string_view command,
                                    const std::optional<std::filesystem::path>& ls_program) {
    auto arguments = parse_context_saver_ls_args(command);
    if (!arguments) {
        return std::nullopt;
    }
    const std::string program =
        ls_program ? platform::text::replace_invalid_utf8(ls_program->native()) : "ls";
    // Handled apart so that the line does not end in a stray space.
    if (arguments->empty()) {
        return fmt::format("rtk {}", program);
    }
    return fmt::format("rtk {} {}", program, fmt::join(*arguments, " "));
}

std::optional<std::filesystem::path> resolve_context_saver_ls_binary_path() {
    for (const char* candidate : {"/bin/ls", "/usr/bin/ls"}) {
        struct stat info {};
        // stat() follows symbolic links, so a link to a regular file qualifies; the path returned
        // is still the candidate, not the link's target.
        if (::stat(candidate, &info) == 0 && S_ISREG(info.st_mode)) {
            return std::filesystem::path(candidate);
        }
    }
    return std::nullopt;
}

bool output_contains_probe_entry(std::string_view output, std::string_view name) {
    while (!output.empty()) {
        const auto end = output.find('\n');
        std::string_view line = output.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // A match anywhere in the line is enough, so a long listing with other columns around the
        // name counts as well.
        if (line.find(name) != std::string_view::npos) {
            return true;
        }
        // The last line may lack a line feed. Adding 1 to npos would wrap to 0 and yield the same
        // text again without end, so that case empties the view instead.
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    }
    return false;
}

// With the program at /opt/rtk, the line: cd x && rtk ls "rtk" becomes: cd x && '/opt/rtk' ls
// "rtk". The second word stays because it is quoted. An absent rewrite is left absent.
void qualify_context_saver_rewrite(const std::filesystem::path& binary,
                                   std::optional<std::string>& rewritten) {
    if (!rewritten) {
        return;
    }
    const std::string quoted = quoted_program_path(binary);
    std::string_view rest = *rewritten;
    std::string result;
    bool in_single = false;
    bool in_double = false;
    bool at_command_start = true;
    while (!rest.empty()) {
        const char c = rest.front();
        // A quote character toggles its own state only outside the other kind, so the apostrophe
        // in "it's" opens nothing. It also ends the command start, since a quoted piece is already
        // part of a word.
        if ((c == '\'' && !in_double) || (c == '"' && !in_single)) {
            (c == '\'' ? in_single : in_double) = !(c == '\'' ? in_single : in_double);
            at_command_start = false;
            result += c;
            rest.remove_prefix(1);
            continue;
        }
        // Copying single bytes is enough here, because no byte of a multi-byte UTF-8 character
        // equals an ASCII quote.
        if (in_single || in_double) {
            result += c;
            rest.remove_prefix(1);
            continue;
        }
        const auto next = platform::text::next_utf8_char(rest);
        // White space leaves at_command_start as it is, which lets the word after "&& " still
        // count as the start of a command.
        if (is_white_space(next.code_point)) {
            result.append(rest.substr(0, next.length));
            rest.remove_prefix(next.length);
            continue;
        }
        if (at_command_start && starts_with_program_word(rest)) {
            result += quoted;
            // Only the three letters of "rtk" are consumed; the separator after them is read next
            // and can open another command, as in "rtk;rtk ls".
            rest.remove_prefix(3);
            at_command_start = false;
            continue;
        }
        at_command_start = c == '&' || c == '|' || c == ';';
        result.append(rest.substr(0, next.length));
        rest.remove_prefix(next.length);
    }
    rewritten = std::move(result);
}

} // namespace tarn::context_saver::rewrite
