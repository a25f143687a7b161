#include "jobs/folder_triggers/folder_tree.hpp"

#include <fstream>

namespace tarn::jobs::testing {

void write_file(const std::filesystem::path& root, const std::string& relative,
                const std::string& content) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

folder_triggers::FolderTask task_on(const std::filesystem::path& root, const std::string& id) {
    folder_triggers::FolderTask task;
    task.id = id;
    task.trigger.folder_path = root.string();
    task.trigger.include = {"**/*"};
    task.trigger.change_kinds = std::vector<folder_triggers::FolderChangeKind>{
        folder_triggers::FolderChangeKind::Created, folder_triggers::FolderChangeKind::Modified,
        folder_triggers::FolderChangeKind::Deleted, folder_triggers::FolderChangeKind::Renamed};
    task.root_dir = root;
    task.root_path = root.string();
    task.root_name = root.filename().string();
    return task;
}

} // namespace tarn::jobs::testing
