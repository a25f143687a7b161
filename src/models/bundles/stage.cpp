/*
 * Downloads the files of a model bundle into a staging folder, one after another, and returns a
 * record for each. Every download is streamed to a temporary file while being hashed, and takes
 * its final name only after size and digest match. Archive members take a longer way: the archive
 * is downloaded and unpacked, the member copied out, and the scratch files removed. Progress is
 * counted over the whole bundle, so each asset starts from the bytes of those before it.
 */
#include "models/bundles/stage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "models/bundles/verify.hpp"
#include "platform/archive/extract.hpp"
#include "platform/fs/unique_fd.hpp"
#include "platform/fs/write_descriptor.hpp"
#include "platform/http/status_text.hpp"
#include "platform/random/uuid.hpp"
#include "platform/text/utf8.hpp"
#include "platform/try.hpp"

namespace tarn::models::bundles {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Model archives are large; these bound a hostile one well above any real bundle.
constexpr platform::archive::ExtractLimits kArchiveLimits{
    .total_bytes = std::uint64_t{64} << 30, .entries = 100'000, .ratio = 200};

std::string shown(const fs::path& path) {
    return platform::text::replace_invalid_utf8(path.string());
}

std::string uuid_hex() {
    std::string id = platform::random::new_uuid_v4();
    std::erase(id, '-');
    return id;
}

Status create_dirs(const fs::path& dir, std::string_view message) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (error) {
        return fail(fmt::format(fmt::runtime(message), shown(dir), error.message()));
    }
    return {};
}

// "a/model.onnx" gives "a/model.download". Files that differ only in extension share this name,
// which works because downloads run one at a time. An archive is already named "{id}.download", so
// it maps to itself and the final rename changes nothing.
fs::path temporary_for(const fs::path& destination) {
    fs::path temporary = destination;
    temporary.replace_extension("download");
    return temporary;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// Keeps the timeouts and redirection limit of the template and replaces what belongs to a single
// request.
platform::http::Request get_request(const platform::http::Request& limits, std::string url) {
    platform::http::Request request = limits;
    request.method = "GET";
    request.url = std::move(url);
    request.headers.clear();
    request.body.clear();
    return request;
}

// The client's own words for a refused answer.
std::string status_error(long status) {
    return fmt::format("HTTP status {} {}", status, platform::http::reason_phrase(status));
}

Result<ModelBundleAssetRecord> verify_file_of(const fs::path& target,
                                              const ModelBundleAssetSpec& spec) {
    return verify_file(target, spec.relative_path, spec.size, spec.digest);
}

} // namespace

// The random part keeps two stagings with the same tag out of each other's folder.
std::string fresh_staged_dir_name(std::string_view tag) {
    return fmt::format("{}-{}", tag, uuid_hex());
}

// The answer's status is checked before any folder or file is created, so a refused download
// leaves nothing on disk.
Status download_to_path(platform::http::Client& client, const platform::http::Request& limits,
                        const AssetDownload& download, const BundleCallbacks& callbacks) {
    if (callbacks.cancel_requested()) {
        return fail(download.cancel_text);
    }
    auto exchange = client.start(get_request(limits, download.url));
    auto head = exchange->wait_head();
    if (!head) {
        return fail(fmt::format("Failed to download {}: {}", download.label, head.error()));
    }
    if (head->status < 200 || head->status > 299) {
        return fail(
            fmt::format("Failed to download {}: {}", download.label, status_error(head->status)));
    }
    if (download.destination.has_parent_path()) {
        TARN_CHECK(create_dirs(download.destination.parent_path(), "Failed to create {}: {}"));
    }
    const fs::path temporary = temporary_for(download.destination);
    // O_TRUNC drops what an earlier attempt left under this name; a download starts from the first
    // byte and is not resumed.
    platform::fs::UniqueFd file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) {
        return fail(fmt::format("Failed to create {}: {}", shown(temporary),
                                std::system_category().message(errno)));
    }

    // The size is needed up front because a git blob id hashes a header containing the length
    // before the content.
    platform::crypto::Digest digest =
        checking_digest(download.expected.kind, download.expected_size);
    std::uint64_t received = 0;
    // At least 1, so the division below is defined even for an empty total.
    const double total = static_cast<double>(std::max<std::uint64_t>(download.total, 1));
    // Starts at the share that earlier assets reached: with 300 of 1000 bytes done and a span of
    // 0.9 this is 0.27, so the first report waits for progress beyond that.
    double last = static_cast<double>(download.done_before) / total * download.download_span;
    auto last_time = Clock::now();
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return fail(
                fmt::format("Failed while downloading {}: {}", download.label, chunk.error()));
        }
        // Looked at before cancellation, so a request to cancel that comes with the end of the
        // stream does not discard a complete file here.
        if (chunk->end) {
            break;
        }
        if (callbacks.cancel_requested()) {
            file.close();
            remove_quietly(temporary);
            return fail(download.cancel_text);
        }
        if (auto written = platform::fs::write_descriptor(file.get(), chunk->bytes); !written) {
            return fail(
                fmt::format("Failed to write model asset {}: {}", download.label, written.error()));
        }
        digest.update(chunk->bytes);
        received += chunk->bytes.size();
        if (received > download.expected_size) {
            // Past the expected size the file can only be wrong: stop reading it.
            break;
        }
        // With 500 bytes received, 300 done before, a total of 1000 and a span of 0.9 this gives
        // 0.72. The cap at 1.0 keeps surplus bytes from pushing it past the span.
        const double fraction =
            std::min((static_cast<double>(received) + static_cast<double>(download.done_before)) /
                         total,
                     1.0) *
            download.download_span;
        const auto now = Clock::now();
        // Limits reports to steps of half a percentage point or to every half second on a slow
        // line. The last condition makes sure the finished file is reported even after a tiny
        // final chunk.
        if (fraction - last >= 0.005 || now - last_time >= std::chrono::milliseconds(500) ||
            received == download.expected_size) {
            callbacks.progress("download", download.progress_text, fraction);
            last = fraction;
            last_time = now;
        }
    }
    file.close();
    // Covers streams that ended early as well as those cut off above for being too long. It comes
    // before the digest, so a wrong length gets its own message.
    if (received != download.expected_size) {
        remove_quietly(temporary);
        return fail(fmt::format("Downloaded {} with the wrong size.", download.label));
    }
    // An exact text comparison, so the expected digits must be in the same letter case as the
    // computed ones.
    if (digest.finish_hex() != download.expected.hex) {
        remove_quietly(temporary);
        return fail(fmt::format("Downloaded {} failed verification.", download.label));
    }
    std::error_code error;
    // For a direct asset this is the first moment the final name exists, so a file under that name
    // has passed both checks.
    fs::rename(temporary, download.destination, error);
    if (error) {
        return fail(
            fmt::format("Failed to save model asset {}: {}", download.label, error.message()));
    }
    return {};
}

Result<ModelBundleAssetRecord>
download_asset(platform::http::Client& client, const platform::http::Request& limits,
               const fs::path& staged_dir, const ModelBundleAssetSpec& spec,
               const AssetDownload& counting, const BundleCallbacks& callbacks) {
    const fs::path target = staged_dir / spec.relative_path;
    // A copy, so the caller's running counts stay untouched; only the fields that describe this
    // one file are filled in.
    AssetDownload download = counting;
    download.label = spec.relative_path;
    if (const auto* direct = std::get_if<DirectSource>(&spec.source)) {
        download.url = direct->url;
        download.destination = target;
        download.expected = spec.digest;
        download.expected_size = spec.size;
        TARN_CHECK(download_to_path(client, limits, download, callbacks));
        return verify_file_of(target, spec);
    }
    const auto& archive = std::get<ArchiveMemberSource>(spec.source);
    // A fresh id for each asset keeps the scratch names apart from one another and from the
    // bundle's own files.
    const std::string id = uuid_hex();
    const fs::path archive_file = staged_dir / fmt::format("{}.download", id);
    const fs::path extract_dir = staged_dir / fmt::format("{}.extract", id);
    download.url = archive.archive_url;
    download.destination = archive_file;
    // The download is checked against the archive's own hash; the member's digest is used only at
    // the end, on the extracted file.
    download.expected = {DigestKind::Sha256, archive.archive_sha256};
    download.expected_size = archive.archive_size;
    TARN_CHECK(download_to_path(client, limits, download, callbacks));
    TARN_CHECK(
        create_dirs(extract_dir, "Failed to prepare model runtime extraction directory {}: {}"));
    if (auto unpacked =
            platform::archive::extract_archive(archive_file, extract_dir, kArchiveLimits);
        !unpacked) {
        return fail(std::move(unpacked.error().cause));
    }
    // copy_file does not create folders, and on this path nothing else has created the target's.
    TARN_CHECK(create_dirs(target.parent_path(), "Failed to create {}: {}"));
    std::error_code error;
    fs::copy_file(extract_dir / archive.member_path, target, fs::copy_options::overwrite_existing,
                  error);
    if (error) {
        return fail(fmt::format("Failed to save model runtime asset {}: {}", spec.relative_path,
                                error.message()));
    }
    // The staging folder is to hold only the bundle's files, so the archive and its unpacked tree
    // go once the member is copied. Failing to remove them is not reported.
    remove_quietly(archive_file);
    remove_quietly(extract_dir);
    // A matching archive hash says nothing of whether the right member was taken; this check does.
    return verify_file_of(target, spec);
}

Result<StagedModelBundle> stage_model_bundle(const StageModelBundleOptions& options,
                                             const BundleCallbacks& callbacks) {
    if (callbacks.cancel_requested()) {
        return fail(options.cancel_text);
    }
    constexpr std::string_view kStagingFailed = "Failed to create model staging directory {}: {}";
    TARN_CHECK(create_dirs(options.staging_root, kStagingFailed));
    const fs::path staged_dir = options.staging_root / options.staged_dir_name;
    TARN_CHECK(create_dirs(staged_dir, kStagingFailed));

    platform::http::Client client;
    // A template for every asset: only limits are set here, and get_request adds the method and
    // URL.
    platform::http::Request limits;
    limits.connect_timeout = options.connect_timeout;
    limits.timeout = std::chrono::milliseconds(0);
    limits.stall_timeout = options.read_timeout;
    limits.max_redirections = 10;

    std::uint64_t total = 0;
    // Added up before the first download, so that progress is measured against the whole bundle
    // from the start.
    for (const auto& spec : options.assets) {
        total += spec.transferred_bytes();
    }
    AssetDownload counting{.progress_text = options.progress_text,
                           .cancel_text = options.cancel_text,
                           .total = std::max<std::uint64_t>(total, 1),
                           .download_span = options.download_span};
    StagedModelBundle staged{staged_dir, options.staging_root, {}};
    // Records end up in the order of options.assets. The first failure ends the staging and
    // returns its error without a partial result.
    for (const auto& spec : options.assets) {
        if (callbacks.cancel_requested()) {
            return fail(options.cancel_text);
        }
        TARN_TRY(record, download_asset(client, limits, staged_dir, spec, counting, callbacks));
        staged.records.push_back(std::move(record));
        const std::uint64_t moved = spec.transferred_bytes();
        // Adds without wrapping round: a sum that would pass the largest value stays there, since
        // a wrapped count would make progress jump back.
        counting.done_before =
            counting.done_before > UINT64_MAX - moved ? UINT64_MAX : counting.done_before + moved;
    }
    return staged;
}

} // namespace tarn::models::bundles
