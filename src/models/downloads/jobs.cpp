#include "models/downloads/jobs.hpp"

#include "platform/random/uuid.hpp"

namespace tarn::models::downloads {

namespace asio = boost::asio;

namespace {

asio::awaitable<JobResult<>> run_runner(platform::runtime::Runtime& runtime,
                                        const EmitProgress& emit, const StartDownloadInput& input,
                                        std::shared_ptr<JobSignals> signals) {
    switch (input.providerType) {
    case LocalAIProviderType::Ollama:
        co_return co_await run_ollama_pull(emit, input.jobId, input.baseUrl, input.modelId,
                                           std::move(signals));
    case LocalAIProviderType::Mlx:
        co_return co_await run_mlx_download(emit, input.jobId, input.baseUrl, input.modelId,
                                            std::move(signals));
    case LocalAIProviderType::Llamacpp:
        break;
    }
    co_return co_await run_llamacpp_download(runtime, emit, input.jobId, input.modelId,
                                             std::move(signals));
}

DownloadProgress terminal_event(const std::string& job_id, const JobResult<>& outcome) {
    if (outcome) {
        return {.jobId = job_id, .status = JobStatus::Completed, .pct = 1.0};
    }
    switch (outcome.error().kind) {
    case JobError::Kind::Paused:
        return {.jobId = job_id, .status = JobStatus::Paused};
    case JobError::Kind::Canceled:
        return {.jobId = job_id, .status = JobStatus::Canceled};
    case JobError::Kind::Failed:
        break;
    }
    return {.jobId = job_id, .status = JobStatus::Failed, .error = outcome.error().message};
}

asio::awaitable<void> run_job(platform::runtime::Runtime& runtime,
                              std::shared_ptr<DownloadRegistry> registry, EmitProgress emit,
                              std::shared_ptr<JobSignals> signals, StartDownloadInput input) {
    const auto outcome = co_await run_runner(runtime, emit, input, signals);
    // Free the job before telling the window: whoever sees its last event may start it anew.
    co_await registry->remove(input.jobId);
    emit(terminal_event(input.jobId, outcome));
}

} // namespace

asio::awaitable<Status> start_download_job(platform::runtime::Runtime& runtime,
                                           std::shared_ptr<DownloadRegistry> registry,
                                           EmitProgress emit, StartDownloadInput input) {
    auto signals = std::make_shared<JobSignals>();
    auto target = download_target(input);
    TARN_CO_CHECK(co_await registry->register_job(input, std::move(target), signals));
    runtime.spawn(run_job(runtime, std::move(registry), std::move(emit), std::move(signals),
                          std::move(input)));
    co_return Status{};
}

asio::awaitable<Status> pull_once(platform::runtime::Runtime& runtime, EmitProgress emit,
                                  std::string model) {
    auto signals = std::make_shared<JobSignals>();
    const std::string job_id = "onboarding:" + platform::random::new_uuid_v4();
    auto outcome = co_await run_llamacpp_download(runtime, emit, job_id, std::move(model), signals);
    if (!outcome) {
        co_return fail(std::move(outcome.error().message));
    }
    emit({.jobId = job_id, .status = JobStatus::Completed, .pct = 1.0});
    co_return Status{};
}

} // namespace tarn::models::downloads
