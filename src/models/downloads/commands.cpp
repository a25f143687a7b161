/*
 * Connects the command names for model downloads and model status to the functions that do the
 * work. Each handler reads its arguments and shared state from Args, where the first one that
 * cannot be had ends the command with its error, and then turns the outcome into a CommandResult.
 * Some handlers wait for the work, while the managed model download is spawned and outlives its
 * command.
 */
#include "models/downloads/commands.hpp"

#include "commands/command_names.hpp"
#include "models/classifier/model_status.hpp"
#include "models/downloads/huggingface.hpp"
#include "models/downloads/jobs.hpp"
#include "models/downloads/onnx_download.hpp"

namespace tarn::models::downloads {

namespace {

namespace asio = boost::asio;
using namespace commands::names;

asio::awaitable<CommandResult> start_model_download(Args args) {
    TARN_CO_TRY(input, args.required<StartDownloadInput>("input"));
    TARN_CO_TRY(registry, args.state<DownloadRegistry>("registry"));
    TARN_CO_TRY(events, args.state<DownloadEvents>("events"));
    // A copy, so that moving it into the job leaves the shared emit in place for later commands.
    auto emit = events->emit;
    auto started = co_await start_download_job(args.app().runtime(), std::move(registry),
                                               std::move(emit), std::move(input));
    co_return to_command_result(std::move(started));
}

// Pause, resume and cancel differ only in the registry operation they call.
template <asio::awaitable<Status> (*Operation)(DownloadRegistry&, std::string)>
asio::awaitable<CommandResult> steer(Args args) {
    TARN_CO_TRY(job_id, args.required<std::string>("jobId"));
    TARN_CO_TRY(registry, args.state<DownloadRegistry>("registry"));
    // The operation receives a plain reference, so `registry` has to stay in this coroutine's
    // frame until the await is over.
    auto steered = co_await Operation(*registry, std::move(job_id));
    co_return to_command_result(std::move(steered));
}

// Gives cancel_job the signature steer expects. Its outcome is not looked at, so the command
// reports success once the call has finished.
asio::awaitable<Status> cancel_quietly(DownloadRegistry& registry, std::string job_id) {
    co_await cancel_job(registry, std::move(job_id));
    co_return Status{};
}

asio::awaitable<CommandResult> pull_local_ai_model(Args args) {
    TARN_CO_TRY(model, args.required<std::string>("model"));
    TARN_CO_TRY(events, args.state<DownloadEvents>("events"));
    auto emit = events->emit;
    // Awaited, so the caller gets its answer only when the pull has ended, with the pull's own
    // result.
    auto pulled = co_await pull_once(args.app().runtime(), std::move(emit), std::move(model));
    co_return to_command_result(std::move(pulled));
}

asio::awaitable<CommandResult> start_managed_local_model_download(Args args) {
    TARN_CO_TRY(input, args.required<StartManagedLocalModelDownloadInput>("input"));
    // Parsed before the download is spawned, so a malformed id still reaches the caller as this
    // command's error.
    TARN_CO_TRY(id, parse_huggingface_model_id(input.model));
    TARN_CO_TRY(events, args.state<DownloadEvents>("events"));
    auto emit = events->emit;
    // Even a model in place is checked against the hub's listing, once for each install asked.
    auto& runtime = args.app().runtime();
    // Runs on after the command has answered null, so its arguments are moved in rather than
    // referenced, and a later failure cannot show in this command's result.
    runtime.spawn(run_onnx_download(runtime, std::move(emit), std::move(input.jobId),
                                    std::move(input.model), std::move(id.owner),
                                    std::move(id.repo)));
    co_return Json(nullptr);
}

asio::awaitable<CommandResult> get_managed_local_model_status(Args args) {
    TARN_CO_TRY(input, args.required<classifier::ManagedLocalModelStatusInput>("input"));
    co_return to_command_result(classifier::managed_local_model_status(input));
}

} // namespace

// The strings are what callers invoke, so changing one breaks them. Each steer instance is an
// ordinary function of its own.
void add_commands(commands::Registry& registry) {
    registry.add_async("start_model_download", start_model_download);
    registry.add_async("pause_model_download", steer<pause_job>);
    registry.add_async("resume_model_download", steer<resume_job>);
    registry.add_async("cancel_model_download", steer<cancel_quietly>);
    registry.add_async("pull_local_ai_model", pull_local_ai_model);
    registry.add_async("start_managed_local_model_download", start_managed_local_model_download);
    registry.add_async("get_managed_local_model_status", get_managed_local_model_status);
}

} // namespace tarn::models::downloads
