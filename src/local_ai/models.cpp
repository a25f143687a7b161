/*
 * Treats the models folder itself as the list of models: nothing is cached, and listing, removal
 * and preset writing each walk it again through discover_llamacpp_models. A model's id is its path
 * below that folder, and requests are matched against ids after both sides are brought to one
 * spelling. Removal acts only on a single match and then prunes emptied folders. The version
 * parser at the end stands apart and works on text alone.
 */
#include "local_ai/models.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/fs/atomic_write.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::local_ai {

namespace {

namespace fs = std::filesystem;

// Entries directly in the models folder have depth 0, and a folder at depth 7 is not entered, so a
// model may lie at most seven folders down.
constexpr int kMaxDepth = 8;
constexpr std::string_view kHubHost = "huggingface.co/";

std::string text_of(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

// Admits one file per model. Projector files are left out, and of a split model only the first
// part counts: "x-00001-of-00003.gguf" passes, "x-00002-of-00003.gguf" does not.
bool is_model_file_name(std::string_view name) {
    const std::string lower = platform::text::to_unicode_lower(name);
    const bool model_extension = lower.ends_with(".gguf") || lower.ends_with(".ggml");
    const bool projector = lower.find("mmproj") != std::string::npos;
    const bool later_part =
        lower.find("-of-") != std::string::npos && lower.find("-00001-of-") == std::string::npos;
    return model_extension && !projector && !later_part;
}

// For models folder "/m", the file "/m/org/repo/a.gguf" gets the id "org/repo/a.gguf". If no
// relative path can be formed, the full path serves as the id.
std::string model_id(const fs::path& models_dir, const fs::path& file) {
    const auto relative = file.lexically_relative(models_dir);
    std::string id = text_of(relative.empty() ? file : relative);
    std::replace(id.begin(), id.end(), '\\', '/');
    return id;
}

// A hub "resolve" address reduced to owner/repository/file; otherwise the request unchanged.
std::string match_candidate(std::string_view request) {
    std::string_view rest = platform::text::trim_unicode_whitespace(request);
    while (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    bool from_hub = false;
    for (const std::string_view scheme : {"https://", "http://"}) {
        if (rest.starts_with(scheme) && rest.substr(scheme.size()).starts_with(kHubHost)) {
            rest.remove_prefix(scheme.size() + kHubHost.size());
            from_hub = true;
            break;
        }
    }
    if (!from_hub) {
        return std::string(request);
    }
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto slash = rest.find('/', start);
        // At the last piece slash is npos; the count is then far too large and substr cuts it to
        // what is left.
        pieces.push_back(rest.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    const auto trimmed = [](std::string_view piece) {
        return platform::text::trim_unicode_whitespace(piece);
    };
    // Expected pieces are owner, repository, "resolve", a revision and at least one piece of file
    // path. After the host, "org/repo/resolve/main/sub/a.gguf" becomes "org/repo/sub/a.gguf": the
    // revision is dropped because ids do not contain it.
    if (pieces.size() < 5 || trimmed(pieces[0]).empty() || trimmed(pieces[1]).empty() ||
        trimmed(pieces[2]) != "resolve") {
        return std::string(request);
    }
    std::string file;
    for (std::size_t i = 4; i < pieces.size(); ++i) {
        file += (i > 4 ? "/" : "") + std::string(pieces[i]);
    }
    if (trimmed(file).empty()) {
        return std::string(request);
    }
    return fmt::format("{}/{}/{}", trimmed(pieces[0]), trimmed(pieces[1]), file);
}

} // namespace

// Does not throw for a missing or unreadable folder: a missing one gives an empty list, and an
// error during the walk ends it with the models found so far.
std::vector<DiscoveredModel> discover_llamacpp_models(const fs::path& models_dir) {
    std::error_code error;
    std::vector<DiscoveredModel> models;
    if (!fs::is_directory(models_dir, error)) {
        return models;
    }
    fs::recursive_directory_iterator walk(models_dir, fs::directory_options::skip_permission_denied,
                                          error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const auto& entry = *walk;
        std::error_code kind_error;
        if (entry.is_directory(kind_error) && !entry.is_symlink(kind_error) &&
            walk.depth() + 1 >= kMaxDepth) {
            walk.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so links need their own test; they are never listed, and
        // so never removed.
        if (!entry.is_regular_file(kind_error) || entry.is_symlink(kind_error)) {
            continue;
        }
        if (is_model_file_name(text_of(entry.path().filename()))) {
            models.push_back({model_id(models_dir, entry.path()), entry.path()});
        }
    }
    // Directory order is unspecified; sorting keeps the listing and the preset the same from run
    // to run.
    std::stable_sort(models.begin(), models.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return models;
}

std::vector<LocalAIManagedModel> list_llamacpp_managed_models(const fs::path& models_dir) {
    std::vector<LocalAIManagedModel> listed;
    for (auto& model : discover_llamacpp_models(models_dir)) {
        std::error_code error;
        const auto size = fs::file_size(model.path, error);
        // A file whose size cannot be read, perhaps deleted since the walk, is still listed,
        // without a size.
        listed.push_back({model.id, error ? std::nullopt : std::optional<std::uint64_t>(size),
                          text_of(model.path)});
    }
    return listed;
}

// Brings ids, file names and requests to one form: " /Org/Repo/A.GGUF/ " becomes
// "org/repo/a.gguf". Outer slashes are cut before backslashes are converted, so an outer backslash
// remains as a slash.
std::string normalize_model_match_token(std::string_view text) {
    std::string_view token = platform::text::trim_unicode_whitespace(text);
    while (token.starts_with('/')) {
        token.remove_prefix(1);
    }
    while (token.ends_with('/')) {
        token.remove_suffix(1);
    }
    std::string normalized(token);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    return platform::text::to_unicode_lower(normalized);
}

bool model_matches_request(std::string_view id, const fs::path& path, std::string_view request) {
    const std::string wanted = normalize_model_match_token(match_candidate(request));
    // An empty request, or one of only blanks and slashes, must match nothing, since it may be
    // used to pick a file for deletion.
    if (wanted.empty()) {
        return false;
    }
    const std::string normalized_id = normalize_model_match_token(id);
    const std::string file_name = path.filename().string();
    // Accepts the whole id, the bare file name or a tail of the id. The added slash makes a tail
    // begin at a folder border: "repo/a.gguf" matches "org/repo/a.gguf" but not
    // "org/myrepo/a.gguf".
    return normalized_id == wanted ||
           (platform::text::is_valid_utf8(file_name) &&
            normalize_model_match_token(file_name) == wanted) ||
           normalized_id.ends_with("/" + wanted);
}

Result<bool> remove_llamacpp_model_file(const fs::path& models_dir, std::string_view request) {
    std::vector<DiscoveredModel> matches;
    for (auto& model : discover_llamacpp_models(models_dir)) {
        if (model_matches_request(model.id, model.path, request)) {
            matches.push_back(std::move(model));
        }
    }
    // No match is an ordinary answer, not an error; the caller turns false into its own message.
    if (matches.empty()) {
        return false;
    }
    // Deleting cannot be undone, so an ambiguous request removes nothing.
    if (matches.size() > 1) {
        return fail(
            fmt::format("More than one local model matches '{}'. Use the full model id.", request));
    }
    std::error_code error;
    // remove() returns false without an error when the file no longer exists, hence the second
    // text.
    if (!fs::remove(matches.front().path, error) || error) {
        return fail(fmt::format("Failed to remove local model: {}",
                                error ? error.message() : "the file is gone"));
    }
    const fs::path root = models_dir.lexically_normal();
    // Climbs from the deleted file's folder, so an emptied "org/repo" goes first and then "org" if
    // that is empty too. The comparison with root ends the climb at the models folder.
    for (fs::path folder = matches.front().path.parent_path();
         folder.has_relative_path() && folder.lexically_normal() != root;
         folder = folder.parent_path()) {
        std::error_code removed;
        // Removes only an empty folder; the first one that stays ends the pruning.
        if (!fs::remove(folder, removed) || removed) {
            break;
        }
    }
    return true;
}

Status write_llamacpp_models_preset(const fs::path& models_dir, const fs::path& preset) {
    const auto models = discover_llamacpp_models(models_dir);
    // Checked before anything is written, so an earlier preset stays as it was when there are no
    // models.
    if (models.empty()) {
        return fail("Download a model before starting local AI.");
    }
    std::error_code error;
    fs::create_directories(preset.parent_path(), error);
    if (error) {
        return fail(fmt::format("Failed to create preset directory: {}", error.message()));
    }
    std::string text = "version = 1\n\n[*]\nc = 32768\nnp = 1\njinja = true";
    for (const auto& model : models) {
        // Each model gets a section named by its id, such as "[org/a.gguf]". The path is made
        // absolute so that it does not depend on the server's working directory.
        text += fmt::format("\n\n[{}]\nmodel = {}", model.id, text_of(fs::absolute(model.path)));
    }
    // Written atomically, so a server reading the preset sees either the old text or the new one,
    // not a part.
    if (auto written = platform::fs::write_file_atomic(preset, text); !written) {
        return fail(fmt::format("Failed to write model preset: {}", written.error()));
    }
    return {};
}

// Takes the first word of the first line that is not blank, after an optional "version:".
// "version: 4567 (abc)" gives "b4567", the form of the release tags, while "b4567" stays as it is.
// Blank output, or "version:" with nothing after it, gives no value.
std::optional<std::string> parse_llamacpp_version_output(std::string_view output) {
    std::string_view first;
    // The bound includes the size itself, so empty output or a final newline yields one last empty
    // line, and the missing newline then ends the loop.
    for (std::size_t start = 0; start <= output.size();) {
        const auto end = output.find('\n', start);
        std::string_view line = output.substr(
            start, end == std::string_view::npos ? output.size() - start : end - start);
        line = platform::text::trim_unicode_whitespace(line);
        if (!line.empty()) {
            first = line;
            break;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (first.starts_with("version:")) {
        first = platform::text::trim_unicode_whitespace(first.substr(8));
    }
    const auto words = platform::text::split_unicode_whitespace(first);
    if (words.empty()) {
        return std::nullopt;
    }
    const std::string_view word = words.front();
    const bool digits =
        std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    return digits ? "b" + std::string(word) : std::string(word);
}

} // namespace tarn::local_ai
