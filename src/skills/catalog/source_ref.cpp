/*
 * Turns what a user types for a GitHub repository into an owner, a repo and an optional ref, and
 * builds archive and web addresses from such parts. parse_github_source_input trims the text,
 * hands web addresses to read_url_form and splits other text at slashes; both routes then meet the
 * same validators. A skill selector travels inside the repo field behind "::": with_skill appends
 * it, and clean_repo cuts it off again before the name goes into an archive address.
 */
#include "skills/catalog/source_ref.hpp"
#include "platform/try.hpp"

#include <vector>

#include <fmt/format.h>

#include "github/repo_ref.hpp"
#include "platform/text/utf8.hpp"
#include "platform/url/percent_encode.hpp"
#include "platform/url/url.hpp"
#include "product/endpoints.hpp"

namespace tarn::skills::catalog {

namespace {

using platform::text::trim_unicode_whitespace;

std::string example_url() {
    return fmt::format("https://{}/owner/repo", github::kGithubWebHost);
}

// Loops so that repeated suffixes go too: "repo.git.git" gives "repo". A bare ".git" becomes
// empty, which validate_github_segment refuses later.
std::string_view strip_git_suffix(std::string_view text) {
    while (text.ends_with(".git")) {
        text.remove_suffix(4);
    }
    return text;
}

std::vector<std::string> non_blank_parts(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes text.size(), so empty text and a trailing slash take one last turn with
    // an empty part, which is dropped. "a//b/" yields "a" and "b".
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto part =
            text.substr(start, slash == std::string_view::npos ? text.npos : slash - start);
        if (!trim_unicode_whitespace(part).empty()) {
            parts.emplace_back(part);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

struct OwnerRepoRef {
    std::string owner;
    std::string repo;
    std::optional<std::string> url_ref;
};

Result<OwnerRepoRef> read_url_form(const std::string& text) {
    const auto url = platform::url::parse(text);
    if (!url) {
        return fail(fmt::format("Use a GitHub URL like {}.", example_url()));
    }
    // The host must match exactly, so a subdomain is refused. The scheme is not compared, and http
    // passes as well as https.
    if (!url->host || *url->host != github::kGithubWebHost) {
        return fail(fmt::format("Only {} repositories are supported.", github::kGithubWebHost));
    }
    std::vector<std::string> segments;
    for (const auto& segment : url->path) {
        if (!trim_unicode_whitespace(segment).empty()) {
            segments.push_back(segment);
        }
    }
    if (segments.size() < 2) {
        return fail(fmt::format("Use a GitHub URL like {}.", example_url()));
    }
    OwnerRepoRef found{segments[0], std::string(strip_git_suffix(segments[1])), std::nullopt};
    if (segments.size() == 2) {
        return found;
    }
    // A longer path is accepted only as "tree" plus at least one more segment: "owner/repo/tree"
    // and "owner/repo/blob/main/x" both fail here.
    if (segments.size() == 3 || segments[2] != "tree") {
        return fail("Use the repository URL, not a file or issues URL.");
    }
    // Branch names may contain slashes, so all that follows "tree" is joined again:
    // "owner/repo/tree/feature/x" gives the ref "feature/x".
    std::string ref = segments[3];
    for (std::size_t i = 4; i < segments.size(); ++i) {
        ref += "/" + segments[i];
    }
    found.url_ref = std::move(ref);
    return found;
}

} // namespace

std::string GithubSourceRef::clean_repo() const {
    // Without a "::", find returns npos and substr keeps the whole name.
    return repo.substr(0, repo.find("::"));
}

// A repo that ends in "::" gives an empty selector, which is not the same as none.
std::optional<std::string> GithubSourceRef::skill_selector() const {
    const auto separator = repo.find("::");
    if (separator == std::string::npos) {
        return std::nullopt;
    }
    return repo.substr(separator + 2);
}

// Appends without looking for a selector already there, so start from a ref that has none: "r::a"
// plus "b" becomes "r::a::b", whose selector then reads "a::b". The object is consumed, so callers
// must use the returned one.
GithubSourceRef GithubSourceRef::with_skill(const std::optional<std::string>& skill_path,
                                            const std::optional<std::string>& skill_name,
                                            const std::optional<std::string>& package_ref) && {
    std::optional<std::string> skill;
    if (skill_path && !trim_unicode_whitespace(*skill_path).empty()) {
        skill = std::string(trim_unicode_whitespace(*skill_path));
    } else if (package_ref && package_ref->find('@') != std::string::npos) {
        skill = package_ref->substr(package_ref->rfind('@') + 1);
    } else if (skill_name && !trim_unicode_whitespace(*skill_name).empty()) {
        skill = std::string(trim_unicode_whitespace(*skill_name));
    }
    if (skill) {
        repo += "::" + *skill;
    }
    return std::move(*this);
}

Result<GithubSourceRef> parse_github_source_input(std::string_view input,
                                                  const std::optional<std::string>& source_ref) {
    std::string_view text = trim_unicode_whitespace(input);
    // Removing one ending can expose the other, so both are tried until the length stays the same:
    // "owner/repo/.git" first becomes "owner/repo/" and then "owner/repo".
    for (;;) {
        const auto before = text.size();
        while (text.ends_with('/')) {
            text.remove_suffix(1);
        }
        text = strip_git_suffix(text);
        if (text.size() == before) {
            break;
        }
    }
    if (text.empty()) {
        return fail("Enter a GitHub repository URL or owner/repo.");
    }
    std::optional<std::string> explicit_ref;
    if (source_ref && !trim_unicode_whitespace(*source_ref).empty()) {
        explicit_ref = std::string(trim_unicode_whitespace(*source_ref));
    }
    std::string rest(text);
    // Cuts a skill tail only when a slash stands before the last "@" and non-blank text after it.
    // "owner/repo@pdf" becomes "owner/repo" and the skill name is not returned;
    // "git@host:owner/repo" keeps its "@" and fails validation.
    if (const auto at = rest.rfind('@'); at != std::string::npos) {
        if (rest.substr(0, at).find('/') != std::string::npos &&
            !trim_unicode_whitespace(std::string_view(rest).substr(at + 1)).empty()) {
            rest.resize(at);
        }
    }
    const std::string host_prefix = fmt::format("{}/", github::kGithubWebHost);
    // Without a scheme, "github.com/owner/repo" would split into three parts and be refused below.
    if (rest.size() >= 11 && rest.starts_with(host_prefix)) {
        rest = "https://" + rest;
    }
    OwnerRepoRef found;
    if (rest.starts_with("https://") || rest.starts_with("http://")) {
        auto read = read_url_form(rest);
        if (!read) {
            return fail(std::move(read.error()));
        }
        found = std::move(*read);
    } else {
        const auto parts = non_blank_parts(rest);
        if (parts.size() != 2) {
            return fail(fmt::format("Use owner/repo or {}.", example_url()));
        }
        found = {parts[0], std::string(strip_git_suffix(parts[1])), std::nullopt};
    }
    // A separately given ref wins over the one in the address: "v1" beats ".../tree/dev".
    GithubSourceRef ref{found.owner, found.repo, explicit_ref ? explicit_ref : found.url_ref};
    // The validator admits no colon, so a ref returned from here never carries a "::" selector.
    TARN_CHECK(validate_github_segment(ref.owner, "owner"));
    TARN_CHECK(validate_github_segment(ref.repo, "repo"));
    if (ref.git_ref) {
        TARN_CHECK(validate_github_ref(*ref.git_ref));
    }
    return ref;
}

// More lenient than the parser: further parts are ignored, so "a/b/c" gives "a" and "b", and the
// characters are not validated.
std::optional<std::pair<std::string, std::string>> split_owner_repo(std::string_view value) {
    const auto parts = non_blank_parts(value);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    return std::pair{parts[0], parts[1]};
}

Status validate_github_segment(std::string_view value, std::string_view label) {
    // "." and ".." pass the character test below but would act as path steps in an address, so
    // they are excluded by name.
    bool valid = !value.empty() && value != "." && value != "..";
    for (const char c : value) {
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-');
    }
    if (!valid) {
        return fail(fmt::format("GitHub {} contains unsupported characters.", label));
    }
    return {};
}

Status validate_github_ref(std::string_view value) {
    bool valid = !value.empty() && !value.starts_with('/') &&
                 value.find('\\') == std::string_view::npos &&
                 value.find("..") == std::string_view::npos;
    // The loop condition ends the scan at the first bad byte, which is why the body may overwrite
    // `valid` instead of combining it. Spaces, slashes inside the ref and other non-ASCII text are
    // allowed.
    for (std::size_t i = 0; valid && i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        valid = c >= 0x20 && c != 0x7F;
        // U+0080..U+009F arrive as 0xC2 0x80..0x9F.
        if (c == 0xC2 && i + 1 < value.size()) {
            const auto next = static_cast<unsigned char>(value[i + 1]);
            valid = !(next >= 0x80 && next <= 0x9F);
        }
    }
    if (!valid) {
        return fail("GitHub ref contains unsupported characters.");
    }
    return {};
}

Result<std::string> build_github_archive_url(const GithubSourceRef& ref) {
    std::string base = product::endpoint_url(product::kGithubCodeArchive);
    if (!platform::url::parse(base)) {
        return fail(fmt::format("Failed to build GitHub URL: invalid base {}", base));
    }
    // The format string below adds its own slash, so trailing ones on the base would double it.
    while (base.ends_with('/')) {
        base.pop_back();
    }
    using platform::url::EncodeSet;
    using platform::url::percent_encode;
    std::string url = fmt::format("{}/{}/{}/zip", base, percent_encode(ref.owner, EncodeSet::path),
                                  percent_encode(ref.clean_repo(), EncodeSet::path));
    // No ref, or one made only of slashes and blanks, falls back to HEAD. With owner "o", repo
    // "r::pdf" and ref "feature/x" the result ends in "/o/r/zip/feature/x".
    const auto parts = ref.git_ref ? non_blank_parts(*ref.git_ref) : std::vector<std::string>{};
    if (parts.empty()) {
        url += "/HEAD";
    }
    for (const auto& part : parts) {
        // A segment's own "/" never occurs here; "?" and "#" must not end the path.
        url += "/" + percent_encode(part, EncodeSet::userinfo);
    }
    return url;
}

std::string github_repo_url(std::string_view owner, std::string_view repo) {
    return fmt::format("https://{}/{}/{}", github::kGithubWebHost, owner, repo);
}

} // namespace tarn::skills::catalog
