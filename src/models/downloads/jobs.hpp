#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "models/downloads/job_registry.hpp"
#include "models/downloads/runners.hpp"
#include "platform/runtime/runtime.hpp"

// Starting registered download jobs, and the one-shot download of the first-run setup.
namespace tarn::models::downloads {

// Registers the job and starts its task on `runtime`; answers as soon as the task is started.
// The task runs the provider's runner, sends one terminal event and leaves the registry.
boost::asio::awaitable<Status> start_download_job(platform::runtime::Runtime& runtime,
                                                  std::shared_ptr<DownloadRegistry> registry,
                                                  EmitProgress emit, StartDownloadInput input);

// Downloads a llama.cpp model under a fresh "onboarding:" job id, outside the registry, and
// answers when the download has ended.
boost::asio::awaitable<Status> pull_once(platform::runtime::Runtime& runtime, EmitProgress emit,
                                         std::string model);

} // namespace tarn::models::downloads
