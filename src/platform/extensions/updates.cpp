/*
 * Finds, downloads and installs newer releases. A check asks the configured endpoints in order and
 * keeps the first usable answer; a download streams the release into a staged file while hashing
 * it, and returns that file only after the signature and the signed file name both match.
 * Installing is a separate step that takes over the staged file. The feed's address and the
 * release's address must both pass secure_or_loopback before a request is made.
 */
#include "platform/extensions/updates.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "platform/extensions/update_install.hpp"
#include "platform/json/strict_parse.hpp"
#include "platform/log/logger.hpp"
#include "platform/try.hpp"
#include "platform/url/url.hpp"

namespace tarn::platform::extensions {

namespace {

constexpr const char* kLogTarget = "vesk_tarn_lib::updater";
// 1 GiB, or 1,073,741,824 bytes: the body limit for the release file.
constexpr std::size_t kMaxUpdateBytes = std::size_t{1} << 30;
// Progress events carry at least this much, so a fast download does not flood the page.
constexpr std::size_t kProgressStep = 256 << 10;
constexpr std::chrono::minutes kDownloadTimeout{30};

// Only informs the page about the expected size; the download loop runs until the exchange reports
// the end, whatever this says.
std::optional<std::uint64_t> content_length(const http::ResponseHead& head) {
    const auto text = head.header("Content-Length");
    std::uint64_t length = 0;
    if (!text ||
        std::from_chars(text->data(), text->data() + text->size(), length).ec != std::errc{}) {
        return std::nullopt;
    }
    return length;
}

// Gives the shape the page receives, for example {"event": "Progress", "data": {"chunkLength":
// 307200}}.
Json progress_event(const char* event, Json data) {
    return {{"event", event}, {"data", std::move(data)}};
}

// The signed release must be the one offered: its trusted comment's "file:" field names the
// offered file and version ("file:vesk-tarn 1.4.0"), so an older signed build offered as a newer
// one is refused.
Status names_release(std::string_view trusted_comment, const std::string& url,
                     const std::string& version) {
    const auto parsed = url::parse(url);
    // The last path segment is the file name: a path ending in dl/vesk-tarn with version 1.4.0
    // gives "vesk-tarn 1.4.0". The version is the manifest's own text, so a leading "v" there must
    // also stand in the signed comment.
    const std::string file = parsed && !parsed->path.empty() ? parsed->path.back() : "";
    const std::string offered = fmt::format("{} {}", file, version);
    for (std::size_t at = 0; at <= trusted_comment.size();) {
        // Without another tab, find gives npos and the minimum turns it into the end of the text;
        // `at` then passes the size and the loop stops.
        const std::size_t end = std::min(trusted_comment.find('\t', at), trusted_comment.size());
        const std::string_view field = trusted_comment.substr(at, end - at);
        at = end + 1;
        if (field.starts_with("file:")) {
            const auto named = field.substr(5);
            // The first "file:" field decides, and it must match exactly; later ones are not
            // looked at.
            if (named == offered) {
                return {};
            }
            return fail(fmt::format("it was made for {}, not for {}", named, offered));
        }
    }
    return fail(fmt::format("its trusted comment does not name the file, \"file:{}\"", offered));
}

} // namespace

// Fills in the key and the endpoints only; the caller sets the version, target and executable. An
// empty endpoint list passes here and is refused by Updater::check.
Result<UpdaterConfig> read_updater_config(const Json& settings,
                                          const std::optional<std::string>& endpoint_override) {
    auto failed = [](std::string_view why) {
        return fail(fmt::format("Failed to read the updater settings: {}", why));
    };
    if (!settings.is_object() || !settings.contains("pubkey") || !settings["pubkey"].is_string()) {
        return failed("\"pubkey\" must be a text");
    }
    auto key = read_minisign_public_key(settings["pubkey"].get<std::string>());
    if (!key) {
        return failed(key.error());
    }
    UpdaterConfig config;
    config.public_key = *key;
    // The override replaces the endpoint list, but the settings must still hold a readable key.
    if (endpoint_override) {
        config.endpoints = {*endpoint_override};
        return config;
    }
    const auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array()) {
        return failed("\"endpoints\" must be a list of URLs");
    }
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string()) {
            return failed("\"endpoints\" must be a list of URLs");
        }
        config.endpoints.push_back(endpoint.get<std::string>());
    }
    return config;
}

bool secure_or_loopback(std::string_view url) {
    if (url.starts_with("https://")) {
        return url.size() > 8;
    }
    if (!url.starts_with("http://")) {
        return false;
    }
    const auto rest = url.substr(7);
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (rest.starts_with(host) &&
            (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/')) {
            return true;
        }
    }
    return false;
}

Result<std::optional<AvailableUpdate>> Updater::check(std::chrono::milliseconds timeout) {
    if (config_.endpoints.empty()) {
        return fail("Failed to check for updates: no update endpoint is configured");
    }
    // A package install is updated by the package manager: nothing is offered that could not
    // be put in place.
    if (installed_out_of_reach(config_.executable)) {
        return fail(std::string(kUpdatesThroughPackageManager));
    }
    std::string failures;
    for (const auto& endpoint : config_.endpoints) {
        // Each endpoint gets the full timeout, so with three endpoints and 30 seconds a check may
        // take about 90 seconds.
        auto found = check_endpoint(endpoint, timeout);
        // An answer of "no newer version" is a success too and ends the search; later endpoints
        // are asked only after a failure.
        if (found) {
            TARN_LOG_INFO(kLogTarget, "[updater] {} offers {}", endpoint,
                          *found ? (*found)->manifest.version : "no newer version");
            return found;
        }
        failures += (failures.empty() ? "" : "; ") + found.error();
    }
    TARN_LOG_WARN(kLogTarget, "[updater] check failed: {}", failures);
    return fail(fmt::format("Failed to check for updates: {}", failures));
}

Result<std::optional<AvailableUpdate>> Updater::check_endpoint(const std::string& endpoint,
                                                               std::chrono::milliseconds timeout) {
    if (!secure_or_loopback(endpoint)) {
        return fail(fmt::format("{} is not an HTTPS URL", endpoint));
    }
    http::Request request;
    request.url = endpoint;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = timeout;
    // Keeps the connection limit from exceeding the time allowed for the request.
    request.connect_timeout = std::min(request.connect_timeout, timeout);
    request.max_redirections = 5;
    request.max_body_bytes = http::kListingBodyLimit;
    TARN_TRY(response, client_.send(request));
    // An empty optional inside a successful result means that there is nothing to offer, which is
    // different from an error. Status 204 says so without a body.
    if (response.status == 204) {
        return std::optional<AvailableUpdate>{};
    }
    if (response.status != 200) {
        return fail(fmt::format("{} answered {}", endpoint, response.status));
    }
    const auto document = json::parse_bounded(response.body);
    // Nesting beyond the parser's limit gets its own message, since such an answer may well be
    // JSON.
    if (!document && document.error().fault == json::ParseFault::TooDeep) {
        return fail(fmt::format("{} answered {}", endpoint, document.error().message));
    }
    if (!document) {
        return fail(fmt::format("{} did not answer JSON", endpoint));
    }
    TARN_TRY(manifest, read_update_manifest(*document, config_.target));
    TARN_TRY(order, compare_versions(manifest.version, config_.current_version));
    // The same version gives 0 and an older one a negative order; neither is offered, so a feed
    // cannot propose a downgrade here.
    if (order <= 0) {
        return std::optional<AvailableUpdate>{};
    }
    return std::optional<AvailableUpdate>(
        AvailableUpdate{config_.current_version, std::move(manifest)});
}

Result<StagedProgram> Updater::download(const AvailableUpdate& update,
                                        const DownloadProgress& progress) {
    const std::string& url = update.manifest.url;
    auto failed = [&](const std::string& cause) {
        TARN_LOG_WARN(kLogTarget, "[updater] download of {} failed: {}", url, cause);
        return fail(fmt::format("Failed to download the update: {}", cause));
    };
    // Separate from `failed` so that the user can tell a rejected signature from a broken
    // transfer.
    auto refused = [&](const std::string& cause) {
        TARN_LOG_WARN(kLogTarget, "[updater] refused {}: {}", url, cause);
        return fail(fmt::format("The update's signature is not valid: {}", cause));
    };
    if (!secure_or_loopback(url)) {
        return failed(fmt::format("{} is not an HTTPS URL", url));
    }
    // Tested again here because the release comes from the caller. A version that cannot be
    // compared is refused as well.
    const auto newer = compare_versions(update.manifest.version, config_.current_version);
    if (!newer || *newer <= 0) {
        return failed(fmt::format("{} is not newer than this version, {}",
                                  update.manifest.version, config_.current_version));
    }
    // Read before any transfer, so a malformed signature costs no download.
    auto signature = read_minisign_signature(update.manifest.signature, config_.public_key);
    if (!signature) {
        return refused(signature.error());
    }
    TARN_TRY(staged, StagedProgram::create(config_.executable));
    http::Request request;
    request.url = url;
    request.timeout = kDownloadTimeout;
    request.max_redirections = 5;
    request.max_body_bytes = kMaxUpdateBytes;
    auto exchange = client_.start(request);
    auto head = exchange->wait_head();
    if (!head) {
        return failed(head.error());
    }
    if (head->status != 200) {
        return failed(fmt::format("{} answered {}", url, head->status));
    }
    const auto length = content_length(*head);
    // The content length is null when the server gave none the code can read.
    progress(progress_event("Started", {{"contentLength", length ? Json(*length) : Json()}}));
    MinisignHasher hasher;
    std::size_t unreported = 0;
    while (true) {
        auto chunk = exchange->wait_chunk();
        if (!chunk) {
            return failed(chunk.error());
        }
        if (chunk->end) {
            break;
        }
        // The hasher gets the same bytes, in the same order, as the staged file, so the verdict
        // after the loop applies to what was written.
        hasher.add(chunk->bytes);
        TARN_CHECK(staged.append(chunk->bytes));
        unreported += chunk->bytes.size();
        // With chunks of 100 KiB, the third brings the sum to 300 KiB, which passes 256 KiB and
        // sends a chunkLength of 307200. The value is what arrived since the last event, not the
        // total so far.
        if (unreported >= kProgressStep) {
            progress(progress_event("Progress", {{"chunkLength", unreported}}));
            unreported = 0;
        }
    }
    // Sends the rest below the step size, so that the reported lengths add up to the whole file.
    if (unreported > 0) {
        progress(progress_event("Progress", {{"chunkLength", unreported}}));
    }
    // Says only that the transfer is over. The signature is still unchecked, so the page must wait
    // for the command's answer before it treats the update as ready.
    progress(progress_event("Finished", Json::object()));
    if (auto verified = hasher.verify(*signature, config_.public_key); !verified) {
        return refused(verified.error());
    }
    // The trusted comment is consulted only after the verification above has succeeded. This step
    // then ties the signature to the offered file and version, not just to the key.
    if (auto named = names_release(signature->trusted_comment, url, update.manifest.version);
        !named) {
        return refused(named.error());
    }
    return staged;
}

// Takes the staged file by value, so it is used up whether or not the install succeeds. A failure
// is not logged here but goes back to the caller.
Status Updater::install(StagedProgram staged) const {
    auto installed = staged.install();
    if (installed) {
        TARN_LOG_INFO(kLogTarget, "[updater] installed the update at {}",
                      config_.executable.string());
    }
    return installed;
}

} // namespace tarn::platform::extensions
