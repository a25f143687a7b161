#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "local_ai/managed_service_info.hpp"
#include "platform/json/record.hpp"
#include "platform/result.hpp"
#include "platform/runtime/async_mutex.hpp"
#include "platform/runtime/wake_all_notifier.hpp"

// The model download jobs the interface can pause, resume and cancel, and what their work shares.
// The table lives in memory only.
namespace tarn::models::downloads {

using local_ai::LocalAIProviderType;

// The argument "input" of start_model_download.
struct StartDownloadInput {
    std::string jobId;
    LocalAIProviderType providerType = LocalAIProviderType::Ollama;
    std::string baseUrl;
    std::string modelId;
};

enum class JobStatus { Running, Paused, Completed, Failed, Canceled };

// The payload of "model-download:progress"; absent values are left out.
struct DownloadProgress {
    std::string jobId;
    JobStatus status = JobStatus::Running;
    std::optional<double> pct{};
    std::optional<std::uint64_t> bytes{};
    std::optional<std::uint64_t> totalBytes{};
    std::optional<std::string> currentFile{};
    std::optional<std::string> message{};
    std::optional<std::string> error{};
};

inline constexpr std::string_view kDownloadProgressEvent = "model-download:progress";

Json write_download_progress(const DownloadProgress& progress);

// How a runner ended without finishing.
struct JobError {
    enum class Kind { Paused, Canceled, Failed };
    Kind kind = Kind::Failed;
    std::string message; // for Failed

    static JobError paused() { return {Kind::Paused, {}}; }
    static JobError canceled() { return {Kind::Canceled, {}}; }
    static JobError failed(std::string message) { return {Kind::Failed, std::move(message)}; }
};

template <class T = void> using JobResult = std::expected<T, JobError>;

// Pause and cancel signalling between the commands and one job's work.
class JobSignals {
public:
    enum class Wait { GoOn, Canceled };

    bool canceled() const { return canceled_.load(); }
    bool paused() const { return paused_.load(); }
    void cancel();
    void pause();
    void resume();

    // Completes at once unless paused; a paused job waits here until resumed or canceled.
    boost::asio::awaitable<Wait> wait_if_paused();
    // Completes once the job is paused or canceled: canceled wins when both are set.
    boost::asio::awaitable<JobError> wait_for_stop();

    platform::runtime::WakeAllNotifier& notify() { return notify_; }

private:
    void wake() { notify_.notify_all(); }

    platform::runtime::WakeAllNotifier notify_;
    std::atomic<bool> canceled_{false};
    std::atomic<bool> paused_{false};
};

// What a job downloads; equal targets never run at once.
struct ActiveDownloadTarget {
    LocalAIProviderType provider_type = LocalAIProviderType::Ollama;
    std::string base_url;
    std::string model_key;

    bool operator==(const ActiveDownloadTarget&) const = default;
};

// Trimmed of white space, then of every trailing "/".
std::string normalize_base_url(std::string_view base_url);
ActiveDownloadTarget download_target(const StartDownloadInput& input);

class DownloadRegistry {
public:
    explicit DownloadRegistry(boost::asio::any_io_executor executor);

    // Fails when a registered job has an equal target.
    boost::asio::awaitable<Status> register_job(const StartDownloadInput& input,
                                                ActiveDownloadTarget target,
                                                std::shared_ptr<JobSignals> signals);
    boost::asio::awaitable<std::shared_ptr<JobSignals>> get(std::string job_id);
    boost::asio::awaitable<void> remove(std::string job_id);

private:
    struct ActiveJob {
        ActiveDownloadTarget target;
        std::shared_ptr<JobSignals> signals;
    };

    platform::runtime::AsyncMutex<std::unordered_map<std::string, ActiveJob>> jobs_;
};

boost::asio::awaitable<void> cancel_job(DownloadRegistry& registry, std::string job_id);
boost::asio::awaitable<Status> pause_job(DownloadRegistry& registry, std::string job_id);
boost::asio::awaitable<Status> resume_job(DownloadRegistry& registry, std::string job_id);

} // namespace tarn::models::downloads

namespace tarn::json {

template <> struct Codec<models::downloads::JobStatus> {
    static Json write(models::downloads::JobStatus status);
};

} // namespace tarn::json

TARN_JSON_RECORD(tarn::models::downloads::StartDownloadInput, jobId, providerType, baseUrl,
                 modelId);
