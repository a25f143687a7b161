#include "policies/data_protection/file_digests.hpp"

#include <map>
#include <mutex>

#include <sys/stat.h>

#include "models/bundles/verify.hpp"
#include "platform/try.hpp"

namespace tarn::policies::data_protection {

namespace fs = std::filesystem;

namespace {

// A file as the file system knows it: another identity means other bytes may be in it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

std::optional<FileIdentity> identity_of(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The digests computed since the loaded model was last dropped, by file: what a file of that
// identity holds, and the digest it was accepted with. An install or a removal drops them with
// the model, so that the next runtime build hashes every file again.
struct HashedFile {
    FileIdentity identity;
    std::string sha256;
    std::optional<std::string> accepted;
};

struct HashedFiles {
    std::mutex lock;
    std::map<std::string, HashedFile> files;
};

HashedFiles& hashed_files() {
    static HashedFiles* files = new HashedFiles();
    return *files;
}

} // namespace

// The file's SHA-256, computed unless `digests` is Cached and the file kept the identity it had
// when it was last hashed; nothing with Recorded when it was never hashed.
Result<std::optional<std::string>> file_digest(const fs::path& file, Digests digests) {
    const auto identity = identity_of(file);
    {
        HashedFiles& cache = hashed_files();
        std::lock_guard guard(cache.lock);
        const auto found = cache.files.find(file.string());
        const bool same =
            found != cache.files.end() && identity && found->second.identity == *identity;
        if (same && digests != Digests::Computed) {
            return std::optional<std::string>(found->second.sha256);
        }
    }
    if (digests == Digests::Recorded || !identity) {
        return std::optional<std::string>();
    }
    TARN_TRY(computed, models::bundles::sha256_file(file));
    HashedFiles& cache = hashed_files();
    std::lock_guard guard(cache.lock);
    HashedFile& entry = cache.files[file.string()];
    entry.identity = *identity;
    entry.sha256 = computed;
    return std::optional<std::string>(std::move(computed));
}

// The digest the file was accepted with since the model was last dropped: a manifest that names
// another one was written by no install.
std::optional<std::string> accepted_digest(const fs::path& file) {
    HashedFiles& cache = hashed_files();
    std::lock_guard guard(cache.lock);
    const auto found = cache.files.find(file.string());
    return found == cache.files.end() ? std::nullopt : found->second.accepted;
}

void accept_digest(const fs::path& file, const std::string& sha256) {
    HashedFiles& cache = hashed_files();
    std::lock_guard guard(cache.lock);
    if (const auto found = cache.files.find(file.string()); found != cache.files.end()) {
        found->second.accepted = sha256;
    }
}

void forget_hashed_files() {
    HashedFiles& cache = hashed_files();
    std::lock_guard guard(cache.lock);
    cache.files.clear();
}

} // namespace tarn::policies::data_protection
