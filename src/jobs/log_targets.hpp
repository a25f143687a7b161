#pragma once

#include <string_view>

namespace tarn::jobs {

inline constexpr std::string_view kSchedulerLogTarget = "vesk_tarn_lib::scheduled_job_scheduler";
inline constexpr std::string_view kFolderWatcherLogTarget = "vesk_tarn_lib::task_folder_watcher";

} // namespace tarn::jobs
