/*
 * Describes a git working tree through libgit2 in the manner of git's short status: a branch line,
 * a line for each reported change, and recent commits. read_repository_state opens the repository,
 * checks that the folder lies in its working tree, and lends the raw handle to the three builders.
 * A failed open, an unsuitable working tree or a failed status scan gives no state, while the
 * branch line and commit list fall back to shorter results. The library must be initialised before
 * any other call to it.
 */
#include "platform/git/repository_state.hpp"

#include <git2.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include <fmt/format.h>

namespace tarn::platform::git {

namespace fs = std::filesystem;

namespace {

// The free function is part of the type, so the deleter holds no state; unique_ptr does not call
// it for a null pointer.
template <class T, void (*Free)(T*)> struct Freer {
    void operator()(T* object) const { Free(object); }
};
template <class T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Freer<T, Free>>;

using Repository = Owned<git_repository, git_repository_free>;
using Reference = Owned<git_reference, git_reference_free>;
using StatusList = Owned<git_status_list, git_status_list_free>;
using Index = Owned<git_index, git_index_free>;
using Walk = Owned<git_revwalk, git_revwalk_free>;
using Commit = Owned<git_commit, git_commit_free>;
using Object = Owned<git_object, git_object_free>;

// The memory belongs to libgit2 and is given back on scope exit. The empty initial value lets that
// happen even when the filling call failed, and text() copies the bytes so that they outlive the
// buffer.
struct Buffer {
    git_buf buf = GIT_BUF_INIT;
    ~Buffer() { git_buf_dispose(&buf); }
    std::string text() const { return buf.ptr != nullptr ? std::string(buf.ptr, buf.size) : ""; }
};

void initialise_once() {
    // A static local is initialised once, even when several threads arrive together.
    static const int initialised = git_libgit2_init();
    (void)initialised;
}

// Compares text only. Against "/r", the folder "/r/src" gives "src" and "/r" itself gives ".",
// both accepted; "/rx" gives "../rx" and is refused. A relative path against an absolute one gives
// an empty result, also refused.
bool beneath_or_same(const fs::path& path, const fs::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

std::string_view without_prefix(std::string_view name) {
    // "refs/" has to come last, or "refs/heads/main" would be cut to "heads/main". A name with
    // none of these, such as "HEAD", is returned whole.
    for (const std::string_view prefix : {"refs/heads/", "refs/remotes/", "refs/tags/", "refs/"}) {
        if (name.starts_with(prefix)) {
            return name.substr(prefix.size());
        }
    }
    return name;
}

// The upstream part after the branch name: "...origin/main", then " [gone]" or how far apart.
std::string tracking(git_repository* repository, const git_reference* head) {
    Buffer upstream_name;
    // A branch with no upstream configured fails here and is shown by its name alone.
    if (git_branch_upstream_name(&upstream_name.buf, repository, git_reference_name(head)) != 0) {
        return {};
    }
    const std::string name = upstream_name.text();
    std::string part = fmt::format("...{}", without_prefix(name));
    git_oid upstream;
    // The upstream is configured, but no such reference exists in the repository.
    if (git_reference_name_to_id(&upstream, repository, name.c_str()) != 0) {
        return part + " [gone]";
    }
    const git_oid* local = git_reference_target(head);
    std::size_t ahead = 0;
    std::size_t behind = 0;
    if (local == nullptr ||
        git_graph_ahead_behind(&ahead, &behind, repository, local, &upstream) != 0) {
        return part;
    }
    // Two commits only here and three only upstream give "...origin/main [ahead 2, behind 3]";
    // equal tips give no bracket.
    if (ahead > 0 && behind > 0) {
        return part + fmt::format(" [ahead {}, behind {}]", ahead, behind);
    }
    if (ahead > 0) {
        return part + fmt::format(" [ahead {}]", ahead);
    }
    if (behind > 0) {
        return part + fmt::format(" [behind {}]", behind);
    }
    return part;
}

std::string branch_line(git_repository* repository) {
    if (git_repository_head_detached(repository) == 1) {
        return "HEAD (no branch)";
    }
    git_reference* raw = nullptr;
    // HEAD is looked up without being resolved, since its symbolic target names the branch even
    // before the first commit exists.
    if (git_reference_lookup(&raw, repository, "HEAD") != 0) {
        return "HEAD (no branch)";
    }
    const Reference symbolic(raw);
    const char* target = git_reference_symbolic_target(symbolic.get());
    const std::string branch(without_prefix(target != nullptr ? target : "HEAD"));
    // Asked before git_repository_head, which fails on a branch without commits.
    if (git_repository_head_unborn(repository) == 1) {
        return fmt::format("No commits yet on {}", branch);
    }
    git_reference* head_raw = nullptr;
    if (git_repository_head(&head_raw, repository) != 0) {
        return branch;
    }
    const Reference head(head_raw);
    return branch + tracking(repository, head.get());
}

// As git's short status writes a path: C-quoted when it holds a control character, a quote,
// a backslash or a byte above ASCII; otherwise in plain quotes when it holds a space.
std::string quoted_path(std::string_view path) {
    const auto must_quote = [](unsigned char c) {
        return c < 0x20 || c == '"' || c == '\\' || c >= 0x7f;
    };
    if (std::ranges::none_of(path,
                             [&](char c) { return must_quote(static_cast<unsigned char>(c)); })) {
        return path.find(' ') == std::string_view::npos ? std::string(path)
                                                        : fmt::format("\"{}\"", path);
    }
    // Indexed from code 7, the bell, to 13, the carriage return: a tab is 9, so it takes letter 2,
    // 't'.
    static constexpr std::string_view kLetters = "abtnvfr";
    std::string quoted = "\"";
    for (const char ch : path) {
        // The octal form needs the byte's unsigned value: "é" in UTF-8 is C3 A9 and comes out as
        // \303\251.
        const auto c = static_cast<unsigned char>(ch);
        if (!must_quote(c)) {
            quoted += ch;
        } else if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += ch;
        } else if (c >= 7 && c <= 13) {
            quoted += '\\';
            quoted += kLetters[c - 7];
        } else {
            quoted += fmt::format("\\{:03o}", c);
        }
    }
    return quoted + '"';
}

struct Code {
    unsigned int flag;
    char letter;
};

constexpr std::array<Code, 5> kIndexCodes = {{{GIT_STATUS_INDEX_NEW, 'A'},
                                              {GIT_STATUS_INDEX_MODIFIED, 'M'},
                                              {GIT_STATUS_INDEX_DELETED, 'D'},
                                              {GIT_STATUS_INDEX_RENAMED, 'R'},
                                              {GIT_STATUS_INDEX_TYPECHANGE, 'T'}}};
// Untracked files have no letter here, and change_lines does not ask for them.
constexpr std::array<Code, 3> kWorktreeCodes = {
    {{GIT_STATUS_WT_MODIFIED, 'M'}, {GIT_STATUS_WT_DELETED, 'D'}, {GIT_STATUS_WT_TYPECHANGE, 'T'}}};

// The first listed flag that is set decides the letter. A blank holds the column when none is, so
// a file modified only in the working tree gives " M".
template <std::size_t N> char letter_of(unsigned int status, const std::array<Code, N>& codes) {
    for (const auto& code : codes) {
        if ((status & code.flag) != 0) {
            return code.letter;
        }
    }
    return ' ';
}

// Git's two letters for a conflict, from the stages the index holds for the path.
std::string_view conflict_code(git_index* index, const char* path) {
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    if (index == nullptr || git_index_conflict_get(&ancestor, &ours, &theirs, index, path) != 0) {
        return "UU";
    }
    // The position is a sum of the stages present: 1 for the ancestor, 2 for ours, 4 for theirs.
    // Ancestor and ours without theirs make 3, "UD": they deleted the file.
    static constexpr std::array<std::string_view, 8> kCodes = {"UU", "DD", "AU", "UD",
                                                               "UA", "DU", "AA", "UU"};
    return kCodes[(ancestor ? 1 : 0) | (ours ? 2 : 0) | (theirs ? 4 : 0)];
}

// The path is kept beside the finished line for sorting, as the line itself starts with the status
// letters.
struct Change {
    std::string path;
    std::string line;
};

std::optional<std::vector<std::string>> change_lines(git_repository* repository) {
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    // Renames are looked for only between HEAD and the index, which is why the working tree codes
    // hold no 'R'.
    options.flags = GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_SORT_CASE_SENSITIVELY;
    git_status_list* raw = nullptr;
    if (git_status_list_new(&raw, repository, &options) != 0) {
        return std::nullopt;
    }
    const StatusList list(raw);
    git_index* index_raw = nullptr;
    // A failed index load is not fatal: conflict_code answers "UU" for a null index.
    const Index index(git_repository_index(&index_raw, repository) == 0 ? index_raw : nullptr);
    std::vector<Change> changes;
    const std::size_t count = git_status_list_entrycount(list.get());
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git_status_byindex(list.get(), i);
        // The staged side is preferred because it holds both names of a staged rename; a change
        // made only in the working tree has just the other side.
        const git_diff_delta* delta =
            entry->head_to_index != nullptr ? entry->head_to_index : entry->index_to_workdir;
        if (delta == nullptr) {
            continue;
        }
        const char* path =
            delta->new_file.path != nullptr ? delta->new_file.path : delta->old_file.path;
        std::string code;
        if (entry->status & GIT_STATUS_CONFLICTED) {
            code = conflict_code(index.get(), path);
        } else {
            code = {letter_of(entry->status, kIndexCodes),
                    letter_of(entry->status, kWorktreeCodes)};
        }
        // Neither column has a letter, so there is nothing to show for this entry.
        if (code == "  ") {
            continue;
        }
        std::string line = code + ' ';
        // A staged rename names both paths: "R  old.txt -> new.txt".
        if (entry->status & GIT_STATUS_INDEX_RENAMED) {
            line += quoted_path(delta->old_file.path) + " -> ";
        }
        line += quoted_path(path);
        changes.push_back({path, std::move(line)});
    }
    // Sorted by the unquoted path, so quoting does not move a line.
    std::ranges::stable_sort(changes, {}, &Change::path);
    std::vector<std::string> lines;
    lines.reserve(changes.size());
    for (auto& change : changes) {
        lines.push_back(std::move(change.line));
    }
    return lines;
}

// With no commit to start from, the list is empty. A commit that cannot be read ends the walk, and
// those already collected are kept.
std::vector<std::string> recent_commits(git_repository* repository, std::size_t limit) {
    std::vector<std::string> commits;
    git_revwalk* raw = nullptr;
    if (limit == 0 || git_revwalk_new(&raw, repository) != 0) {
        return commits;
    }
    const Walk walk(raw);
    // The walker's own order is git log's: newest first, a commit before its parents.
    if (git_revwalk_push_head(walk.get()) != 0) {
        return commits;
    }
    git_oid id;
    while (commits.size() < limit && git_revwalk_next(&id, walk.get()) == 0) {
        git_commit* commit_raw = nullptr;
        if (git_commit_lookup(&commit_raw, repository, &id) != 0) {
            break;
        }
        const Commit commit(commit_raw);
        Buffer short_id;
        // A commit is one kind of git object, which libgit2 lets callers reach by this cast. The
        // short id is an abbreviation that is unambiguous in this repository.
        if (git_object_short_id(&short_id.buf, reinterpret_cast<const git_object*>(commit.get())) !=
            0) {
            break;
        }
        const char* summary = git_commit_summary(commit.get());
        commits.push_back(fmt::format("{} {}", short_id.text(), summary != nullptr ? summary : ""));
    }
    return commits;
}

} // namespace

std::optional<RepositoryState> read_repository_state(const fs::path& folder,
                                                     std::size_t commit_count) {
    initialise_once();
    git_repository* raw = nullptr;
    // With no flags set, the search climbs from the folder through its parents until it finds a
    // repository.
    if (git_repository_open_ext(&raw, folder.c_str(), 0, nullptr) != 0) {
        return std::nullopt;
    }
    const Repository repository(raw);
    // A working tree configured elsewhere would report on a folder the caller never named.
    const char* workdir = git_repository_workdir(repository.get());
    // A bare repository has no working tree.
    if (workdir == nullptr) {
        return std::nullopt;
    }
    fs::path top = fs::path(workdir).lexically_normal();
    // The working tree comes with a trailing slash, which leaves the filename empty: "/r/" is
    // turned into "/r".
    if (!top.has_filename()) {
        top = top.parent_path();
    }
    if (!beneath_or_same(folder.lexically_normal(), top)) {
        return std::nullopt;
    }
    auto changes = change_lines(repository.get());
    if (!changes) {
        return std::nullopt;
    }
    return RepositoryState{branch_line(repository.get()), std::move(*changes),
                           recent_commits(repository.get(), commit_count)};
}

} // namespace tarn::platform::git
