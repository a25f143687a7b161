/*
 * Answers the page's updater commands by posting the slow work to the blocking pool. A check
 * stores the release it found under an id, a download attaches the verified file to that id, and
 * an install consumes both, so the page must call them in that order or use the combined command.
 * The service guards this table with a mutex that it does not hold during network or install work.
 * Jobs share ownership of the service and can finish after the plugin is gone.
 */
#include "platform/extensions/updater.hpp"

#include <boost/asio/post.hpp>

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/extensions/plugin_call.hpp"
#include "platform/extensions/update_start.hpp"
#include "platform/extensions/updates.hpp"
#include "platform/try.hpp"

namespace tarn::platform::extensions {

namespace {

using Rid = std::uint32_t;

constexpr std::chrono::milliseconds kDefaultCheckTimeout{30'000};

// `verified_file` stays empty until a download has passed its signature checks; install refuses
// the entry before that.
struct PendingUpdate {
    AvailableUpdate update;
    std::optional<StagedProgram> verified_file;
};

} // namespace

// The updater and the releases the page holds by id. Thread-safe.
class UpdaterPlugin::Service {
public:
    // A bad configuration does not stop the setup: its error is kept and returned by each check.
    // Download and install need no such test, because an entry in `pending_` can only come from a
    // check that had an updater.
    explicit Service(Result<UpdaterConfig> config) {
        if (config) {
            updater_.emplace(std::move(*config));
        } else {
            config_error_ = config.error();
        }
    }

    // null, or {rid, currentVersion, version, date, body, rawJson}.
    Result<Json> check(std::chrono::milliseconds timeout) {
        if (!updater_) {
            return fail(config_error_);
        }
        TARN_TRY(found, updater_->check(timeout));
        if (!found) {
            return Json(nullptr);
        }
        const UpdateManifest& manifest = found->manifest;
        // The id is a placeholder until the lock is held. The answer is built before `*found` is
        // moved into the table, since `manifest` refers into it.
        Json answer = {{"rid", 0},
                       {"currentVersion", found->current_version},
                       {"version", manifest.version},
                       {"date", manifest.pub_date ? Json(*manifest.pub_date) : Json()},
                       {"body", manifest.notes},
                       {"rawJson", manifest.raw}};
        std::lock_guard lock(mutex_);
        answer["rid"] = next_rid_;
        pending_.emplace(next_rid_++, PendingUpdate{std::move(*found), std::nullopt});
        return answer;
    }

    Status download(Rid rid, const DownloadProgress& progress) {
        TARN_TRY(update, pending_update(rid));
        TARN_TRY(file, updater_->download(update, progress));
        std::lock_guard lock(mutex_);
        // Looked up again because the lock was released during the transfer and an install may
        // have removed the entry meanwhile. In that case the new file is dropped; a repeated
        // download replaces the earlier file.
        if (auto found = pending_.find(rid); found != pending_.end()) {
            found->second.verified_file.emplace(std::move(file));
        }
        return {};
    }

    Status install(Rid rid) {
        std::unique_lock lock(mutex_);
        const auto found = pending_.find(rid);
        if (found == pending_.end()) {
            return fail(fmt::format("update {} is unknown", rid));
        }
        if (!found->second.verified_file) {
            return fail("Failed to install the update: it has not been downloaded");
        }
        // The file is taken and the entry erased under one lock, so two calls cannot install the
        // same download. The id is spent even if the install fails, and the page then needs a new
        // check.
        StagedProgram file = std::move(*found->second.verified_file);
        pending_.erase(found);
        lock.unlock();
        return updater_->install(std::move(file));
    }

private:
    Result<AvailableUpdate> pending_update(Rid rid) {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(rid);
        if (found == pending_.end()) {
            return fail(fmt::format("update {} is unknown", rid));
        }
        // Returns a copy, so a long download holds no reference into the table.
        return found->second.update;
    }

    std::optional<Updater> updater_;
    std::string config_error_;
    std::mutex mutex_;
    std::map<Rid, PendingUpdate> pending_;
    Rid next_rid_ = 1;
};

UpdaterPlugin::UpdaterPlugin(UpdaterOptions options) : options_(std::move(options)) {}

UpdaterPlugin::~UpdaterPlugin() = default;

void UpdaterPlugin::setup(const shell::AppHandle& app) {
    const auto& context = app.context();
    // Missing settings become null, which read_updater_config rejects; the service then reports
    // that error on a check.
    Json settings = context.plugin_settings.value("updater", Json());
    if (options_.public_key_override && settings.is_object()) {
        settings["pubkey"] = *options_.public_key_override;
    }
    auto config = read_updater_config(settings, options_.endpoint_override);
    // These three values describe the running program and do not come from the settings.
    if (config) {
        config->current_version = context.version;
        config->target = update_target();
        config->executable = options_.executable;
    }
    service_ = std::make_shared<Service>(std::move(config));
}

bool UpdaterPlugin::handle(const shell::AppHandle& app, std::string_view command,
                           shell::Invocation& call, const shell::ResolvedAccess&) {
    const bool downloads = command == "download" || command == "download_and_install";
    const bool installs = command == "install" || command == "download_and_install";
    // Answered right away, since it only reads a text kept in memory.
    if (command == "start_failure") {
        const auto& failure = update_start_failure();
        call.responder.resolve(failure.empty() ? Json() : Json(failure));
        return true;
    }
    if (command != "check" && !downloads && !installs) {
        return false;
    }
    const Args args = plugin_args(app, call);
    // Moves the responder out of `call`, so it may run only once per command, and every direct
    // rejection has to happen before it.
    auto run = [&](auto work) {
        boost::asio::post(
            app.runtime().blocking_pool(),
            [work = std::move(work), responder = std::move(call.responder)]() mutable {
                answer(responder, work());
            });
    };
    if (command == "check") {
        // There are two layers here: the outer result fails on an unusable value, while an empty
        // inner value means the page gave no timeout and gets the default.
        auto timeout = args.optional<std::uint64_t>("timeout");
        if (!timeout) {
            call.responder.reject(Json(timeout.error()));
            return true;
        }
        const auto limit =
            timeout->has_value() ? std::chrono::milliseconds(**timeout) : kDefaultCheckTimeout;
        run([service = service_, limit] { return service->check(limit); });
        return true;
    }
    auto rid = args.required<Rid>("rid");
    if (!rid) {
        call.responder.reject(Json(rid.error()));
        return true;
    }
    // Called from the pool thread while the download runs. It holds copies of the app handle, id
    // and window label, and adds the id so that the page can tell downloads apart.
    DownloadProgress progress =
        [app, rid = *rid, target = shell::EventTarget{call.window_label}](const Json& event) {
            Json payload = event;
            payload["rid"] = rid;
            app.emit_to(target, kDownloadProgressEvent, payload);
        };
    run([service = service_, rid = *rid, downloads, installs,
         progress = std::move(progress)]() -> Result<Json> {
        // For the combined command both steps run in one job, and a failed download returns before
        // the install.
        if (downloads) {
            TARN_CHECK(service->download(rid, progress));
        }
        if (installs) {
            TARN_CHECK(service->install(rid));
        }
        return Json(nullptr);
    });
    return true;
}

} // namespace tarn::platform::extensions
