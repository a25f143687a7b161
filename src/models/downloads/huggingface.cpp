/*
 * Interprets what users and the hub say about models: ids, URLs, repository names, file paths and
 * entries of the hub's file listing. User text is trimmed, freed of the hub prefix and split at
 * slashes into owner, repository and perhaps a file. Separate checks settle whether a name or path
 * can be used, which listed files belong to a snapshot and where the cache folder lies. The
 * helpers pass string views into the caller's text, and the results handed out own their strings.
 */
#include "models/downloads/huggingface.hpp"

#include <array>

#include <fmt/format.h>

#include "platform/text/utf8.hpp"
#include "product/endpoints.hpp"

namespace tarn::models::downloads {

namespace {

using platform::text::trim_unicode_whitespace;

constexpr std::string_view kModelIdHint =
    "Enter a Hugging Face id like mlx-community/Qwen3-1.7B-4bit or a full URL.";

std::string_view trim_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return text;
}

std::string_view trimmed_source(std::string_view text) {
    // Blanks go first, since a space after the last slash would keep that slash from being seen as
    // trailing.
    return trim_trailing_slashes(trim_unicode_whitespace(text));
}

// Empty pieces are kept, so "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers can thus rely on at least one piece. The views are valid only as long as the text behind
// them.
std::vector<std::string_view> split_slashes(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
}

// The text after "https://{host}/" or else "http://{host}/"; the text itself without either.
std::string_view without_hub_prefix(std::string_view text) {
    const std::string host = huggingface_hub_host();
    // Both schemes are tried with the same host, so a pasted link is recognised whichever of the
    // two the configured hub address uses. The match is case-sensitive.
    for (const auto* scheme : {"https://", "http://"}) {
        const std::string prefix = fmt::format("{}{}/", scheme, host);
        if (text.starts_with(prefix)) {
            return text.substr(prefix.size());
        }
    }
    return text;
}

bool has_hub_prefix(std::string_view text) {
    // The prefix is never empty, so a shorter result means that one was removed.
    return without_hub_prefix(text).size() != text.size();
}

// "{owner}/{repo}/resolve/{revision}/{file}" after the hub prefix, each of the first three
// without "/" and the file without line breaks.
std::optional<HuggingFaceModelSource> read_resolve_url(std::string_view text) {
    if (!has_hub_prefix(text)) {
        return std::nullopt;
    }
    const std::string_view rest = without_hub_prefix(text);
    // In "org/repo/resolve/main/dir/a.gguf" the first slash is at 3 and the second at 8, which
    // leaves "main" as the revision and "dir/a.gguf" as the file. A slash directly after another
    // means an empty name and is refused.
    const auto first = rest.find('/');
    if (first == 0 || first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = rest.find('/', first + 1);
    if (second == first + 1 || second == std::string_view::npos) {
        return std::nullopt;
    }
    // Keeps the slash before "resolve", so the comparison covers that whole segment and not just
    // the start of a longer word.
    std::string_view tail = rest.substr(second);
    constexpr std::string_view kResolve = "/resolve/";
    if (!tail.starts_with(kResolve)) {
        return std::nullopt;
    }
    tail.remove_prefix(kResolve.size());
    const auto revision_end = tail.find('/');
    if (revision_end == 0 || revision_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view file = tail.substr(revision_end + 1);
    if (file.empty() || file.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    return HuggingFaceModelSource{std::string(rest.substr(0, first)),
                                  std::string(rest.substr(first + 1, second - first - 1)),
                                  std::string(file)};
}

std::string join_from(const std::vector<std::string_view>& pieces, std::size_t start) {
    std::string joined;
    for (std::size_t index = start; index < pieces.size(); ++index) {
        if (index > start) {
            joined += '/';
        }
        joined += pieces[index];
    }
    return joined;
}

} // namespace

std::string huggingface_hub_host() {
    const std::string base = huggingface_hub_url();
    std::string_view url = base;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        url.remove_prefix(scheme + 3);
    }
    return std::string(url);
}

std::string huggingface_hub_url() {
    // Without trailing slashes, callers can add their own "/" and get exactly one.
    return std::string(trim_trailing_slashes(product::endpoint_url(product::kHuggingFaceHub)));
}

Result<HuggingFaceModelId> parse_huggingface_model_id(std::string_view text) {
    const auto pieces = split_slashes(without_hub_prefix(trimmed_source(text)));
    // Exactly two pieces are wanted, so a bare name or a link to a file inside the repository is
    // refused with the hint, while a hub link ending in "org/model/" passes because its last slash
    // is trimmed.
    if (pieces.size() != 2 || trim_unicode_whitespace(pieces[0]).empty() ||
        trim_unicode_whitespace(pieces[1]).empty()) {
        return fail(std::string(kModelIdHint));
    }
    return HuggingFaceModelId{std::string(pieces[0]), std::string(pieces[1])};
}

Result<HuggingFaceModelSource> parse_huggingface_model_source(std::string_view text) {
    const std::string_view source = trimmed_source(text);
    if (source.empty()) {
        return fail("Choose a model.");
    }
    if (source.starts_with("https://") || source.starts_with("http://")) {
        // Tried first because it is the URL form that names a file. Other hub links keep only
        // owner and repository, so one ending in "org/repo/tree/main" gives no file.
        if (auto resolved = read_resolve_url(source)) {
            return std::move(*resolved);
        }
        const auto pieces = split_slashes(without_hub_prefix(source));
        if (pieces.size() >= 2) {
            return HuggingFaceModelSource{std::string(pieces[0]), std::string(pieces[1]),
                                          std::nullopt};
        }
    }
    const auto pieces = split_slashes(source);
    // A hub link with a single name also arrives here. It splits into "https:" and an empty piece,
    // and the empty piece refuses it.
    if (pieces.size() < 2 || pieces[0].empty() || pieces[1].empty()) {
        return fail("Choose a Hugging Face model.");
    }
    std::optional<std::string> file;
    if (pieces.size() > 2) {
        // Everything after the repository is the file, folders included: "org/repo/dir/a.gguf"
        // gives "dir/a.gguf".
        file = join_from(pieces, 2);
    }
    return HuggingFaceModelSource{std::string(pieces[0]), std::string(pieces[1]), std::move(file)};
}

Result<std::string> validate_huggingface_repo_segment(std::string_view segment,
                                                      std::string_view label) {
    const std::string_view trimmed = trim_unicode_whitespace(segment);
    // A segment has to be one plain name. "." and ".." stand for folders, and the listed
    // characters separate paths or drives on some platform. The label serves only the message.
    if (trimmed.empty() || trimmed == "." || trimmed == ".." ||
        trimmed.find_first_of("/\\:") != std::string_view::npos) {
        return fail(fmt::format("Selected model has an invalid Hugging Face {}.", label));
    }
    return std::string(trimmed);
}

Result<std::string> validate_huggingface_file_path(std::string_view path) {
    auto invalid = [] { return fail("Selected model path is invalid."); };
    if (trim_unicode_whitespace(path).empty() ||
        path.find_first_of("\\:") != std::string_view::npos || path.starts_with('/')) {
        return invalid();
    }
    std::string rebuilt;
    bool first = true;
    // Builds a normalised path: "a//b/./c" becomes "a/b/c". A ".." anywhere is refused, even where
    // it would stay inside the folder, and so is a leading ".", as in "./a".
    for (const auto component : split_slashes(path)) {
        if (component.empty()) {
            continue;
        }
        const bool leading = std::exchange(first, false);
        if (component == "..") {
            return invalid();
        }
        if (component == ".") {
            if (leading) {
                return invalid();
            }
            continue;
        }
        if (!rebuilt.empty()) {
            rebuilt += '/';
        }
        rebuilt += component;
    }
    if (rebuilt.empty()) {
        return invalid();
    }
    return rebuilt;
}

bool is_allowed_huggingface_file(std::string_view path) {
    constexpr std::array<std::string_view, 7> kNames{
        "config.json", "generation_config.json", "tokenizer.json", "tokenizer.model", "merges.txt",
        "LICENSE",     ".gitattributes"};
    constexpr std::array<std::string_view, 13> kSuffixes{".json",
                                                         ".txt",
                                                         ".jinja",
                                                         ".safetensors",
                                                         ".model",
                                                         ".params",
                                                         ".bin",
                                                         ".pt",
                                                         ".vocab",
                                                         ".tiktoken",
                                                         ".gguf",
                                                         ".md",
                                                         ".safetensors.index.json"};
    // Known names are compared with the last path component, so "docs/LICENSE" passes, while
    // suffixes are compared with the path's end. Both are case-sensitive. LICENSE and
    // .gitattributes pass by name alone, as no suffix covers them.
    const auto slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (const auto known : kNames) {
        if (name == known) {
            return true;
        }
    }
    for (const auto suffix : kSuffixes) {
        if (path.ends_with(suffix)) {
            return true;
        }
    }
    return false;
}

std::filesystem::path huggingface_model_cache_dir(const std::filesystem::path& root,
                                                  std::string_view owner, std::string_view repo) {
    std::filesystem::path start = root;
    // The root may be the hub folder or the folder above it: "/c/hf/hub" and "/c/hf" both lead to
    // "/c/hf/hub/models--org--repo".
    if (root.filename() == "hub" && root.has_parent_path()) {
        start = root.parent_path();
    }
    return start / "hub" / fmt::format("models--{}--{}", owner, repo);
}

std::optional<HuggingFaceSnapshotFile> read_huggingface_tree_entry(const Json& entry) {
    const auto path = entry.find("path");
    if (path == entry.end() || !path->is_string()) {
        return std::nullopt;
    }
    HuggingFaceSnapshotFile file{path->get<std::string>(), std::nullopt};
    // A negative, fractional or non-numeric size is left unset instead of failing the entry.
    if (const auto size = entry.find("size"); size != entry.end() && size->is_number_unsigned()) {
        file.size = size->get<std::uint64_t>();
    }
    const auto oid_of = [](const Json& object) -> std::optional<std::string> {
        const auto oid = object.find("oid");
        return oid != object.end() && oid->is_string() ? std::optional(oid->get<std::string>())
                                                       : std::nullopt;
    };
    // For a file in large file storage, the inner oid is the SHA-256 of the content, while the
    // entry's own oid belongs to the small pointer file and would not match the download. If "lfs"
    // is present but no object, neither digest is set.
    if (const auto lfs = entry.find("lfs"); lfs != entry.end()) {
        file.sha256 = lfs->is_object() ? oid_of(*lfs) : std::nullopt;
    } else {
        file.blob_id = oid_of(entry);
    }
    return file;
}

std::vector<HuggingFaceSnapshotFile>
select_snapshot_files(std::vector<HuggingFaceSnapshotFile> files, SnapshotKind kind) {
    // The predicate answers true for files to drop. Files on the allowed list stay for both kinds
    // of snapshot, and "onnx/model.onnx" stays only when the kind is not Mlx. The remaining files
    // keep their listed order.
    std::erase_if(files, [kind](const HuggingFaceSnapshotFile& file) {
        if (is_allowed_huggingface_file(file.path)) {
            return false;
        }
        return kind == SnapshotKind::Mlx ||
               !(file.path.ends_with(".onnx") || file.path.ends_with(".onnx_data") ||
                 file.path.ends_with(".ort"));
    });
    return files;
}

} // namespace tarn::models::downloads
