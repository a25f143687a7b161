#include "models/downloads/job_registry.hpp"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include "models/downloads/huggingface.hpp"
#include "platform/text/utf8.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;
using platform::text::trim_unicode_whitespace;

namespace {

std::string without_trailing_slashes(std::string_view text) {
    while (text.ends_with('/')) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string model_key_of(const StartDownloadInput& input) {
    const std::string_view trimmed = trim_unicode_whitespace(input.modelId);
    switch (input.providerType) {
    case LocalAIProviderType::Ollama:
        return std::string(trimmed);
    case LocalAIProviderType::Mlx:
        if (auto id = parse_huggingface_model_id(input.modelId)) {
            return fmt::format("{}/{}", id->owner, id->repo);
        }
        break;
    case LocalAIProviderType::Llamacpp:
        if (auto source = parse_huggingface_model_source(input.modelId)) {
            return source->file
                       ? fmt::format("{}/{}/{}", source->owner, source->repo, *source->file)
                       : fmt::format("{}/{}", source->owner, source->repo);
        }
        break;
    }
    return without_trailing_slashes(trimmed);
}

std::string no_active_download(std::string_view job_id) {
    return fmt::format("No active download for job {}", job_id);
}

} // namespace

Json write_download_progress(const DownloadProgress& progress) {
    Json event = {{"jobId", progress.jobId}, {"status", json::write(progress.status)}};
    auto put = [&event](const char* key, const auto& value) {
        if (value) {
            event[key] = *value;
        }
    };
    put("pct", progress.pct);
    put("bytes", progress.bytes);
    put("totalBytes", progress.totalBytes);
    put("currentFile", progress.currentFile);
    put("message", progress.message);
    put("error", progress.error);
    return event;
}

void JobSignals::cancel() {
    canceled_ = true;
    wake();
}

void JobSignals::pause() {
    paused_ = true;
    wake();
}

void JobSignals::resume() {
    paused_ = false;
    wake();
}

asio::awaitable<JobSignals::Wait> JobSignals::wait_if_paused() {
    const auto executor = co_await asio::this_coro::executor;
    while (true) {
        if (canceled()) {
            co_return Wait::Canceled;
        }
        if (!paused()) {
            co_return Wait::GoOn;
        }
        // Registered before the second look, so a resume or cancel in between is not missed.
        auto registration = notify_.register_waiter(executor);
        if (canceled()) {
            co_return Wait::Canceled;
        }
        if (paused()) {
            co_await registration.wait();
        }
    }
}

asio::awaitable<JobError> JobSignals::wait_for_stop() {
    const auto executor = co_await asio::this_coro::executor;
    while (true) {
        if (canceled()) {
            co_return JobError::canceled();
        }
        if (paused()) {
            co_return JobError::paused();
        }
        auto registration = notify_.register_waiter(executor);
        if (!canceled() && !paused()) {
            co_await registration.wait();
        }
    }
}

std::string normalize_base_url(std::string_view base_url) {
    return without_trailing_slashes(trim_unicode_whitespace(base_url));
}

ActiveDownloadTarget download_target(const StartDownloadInput& input) {
    return {input.providerType, normalize_base_url(input.baseUrl), model_key_of(input)};
}

DownloadRegistry::DownloadRegistry(asio::any_io_executor executor) : jobs_(std::move(executor)) {}

asio::awaitable<Status> DownloadRegistry::register_job(const StartDownloadInput& input,
                                                       ActiveDownloadTarget target,
                                                       std::shared_ptr<JobSignals> signals) {
    auto jobs = co_await jobs_.lock();
    for (const auto& [id, job] : *jobs) {
        if (job.target == target) {
            co_return fail(fmt::format("{} is already downloading for this provider. Pause, "
                                       "resume, or cancel the existing job instead.",
                                       trim_unicode_whitespace(input.modelId)));
        }
    }
    jobs->insert_or_assign(input.jobId, ActiveJob{std::move(target), std::move(signals)});
    co_return Status{};
}

asio::awaitable<std::shared_ptr<JobSignals>> DownloadRegistry::get(std::string job_id) {
    auto jobs = co_await jobs_.lock();
    const auto found = jobs->find(job_id);
    co_return found == jobs->end() ? nullptr : found->second.signals;
}

asio::awaitable<void> DownloadRegistry::remove(std::string job_id) {
    auto jobs = co_await jobs_.lock();
    jobs->erase(job_id);
}

asio::awaitable<void> cancel_job(DownloadRegistry& registry, std::string job_id) {
    if (auto signals = co_await registry.get(job_id)) {
        signals->cancel();
    }
}

asio::awaitable<Status> pause_job(DownloadRegistry& registry, std::string job_id) {
    auto signals = co_await registry.get(job_id);
    if (!signals) {
        co_return fail(no_active_download(job_id));
    }
    signals->pause();
    co_return Status{};
}

asio::awaitable<Status> resume_job(DownloadRegistry& registry, std::string job_id) {
    auto signals = co_await registry.get(job_id);
    if (!signals) {
        co_return fail(no_active_download(job_id));
    }
    signals->resume();
    co_return Status{};
}

} // namespace tarn::models::downloads

namespace tarn::json {

Json Codec<models::downloads::JobStatus>::write(models::downloads::JobStatus status) {
    using models::downloads::JobStatus;
    switch (status) {
    case JobStatus::Running:
        return "running";
    case JobStatus::Paused:
        return "paused";
    case JobStatus::Completed:
        return "completed";
    case JobStatus::Failed:
        return "failed";
    case JobStatus::Canceled:
        break;
    }
    return "canceled";
}

} // namespace tarn::json
