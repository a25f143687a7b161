#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "support/chat_session.hpp"

// The chat's folder picker.
namespace tarn::e2e {

// Remembers `folder` as the last project folder, the one the picker's dialog opens in.
void remember_last_workspace(testing::ChatSession& chat, const std::filesystem::path& folder);

void open_folder_picker(testing::ChatSession& chat);

// Opens the native folder dialog titled `title` by `open` on the display of `app` and answers it
// with the folder it opens in, which must hold no folders: nothing is selected there, so "Open"
// answers the folder itself.
void accept_folder_dialog(const testing::AppSession& app, std::string_view title,
                          const std::function<void()>& open);

// Opens the picker and chooses `folder` in its native dialog. The folder holds no folders, so
// nothing is selected there and "Open" answers the folder itself.
void choose_project_folder(testing::ChatSession& chat, const std::filesystem::path& folder);

} // namespace tarn::e2e
