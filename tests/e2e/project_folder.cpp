/*
 * Drives the chat's folder picker and the native folder dialog over X11. The dialog is answered
 * with the folder it opens in, so choose_project_folder first writes that folder to the settings,
 * then opens the picker, accepts the dialog and waits until the page shows the new workspace.
 */
#include "project_folder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "main_window.hpp"
#include "support/x11_window.hpp"

namespace tarn::e2e {

void remember_last_workspace(testing::ChatSession& chat, const std::filesystem::path& folder) {
    chat.execute(fmt::format("INSERT INTO settings (key, value) VALUES ('last_workspace', '{}') "
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                             Json(folder.string()).dump()));
}

void open_folder_picker(testing::ChatSession& chat) {
    chat.click_element(".workspace-picker__current");
    chat.wait_for("document.querySelector('.workspace-picker__panel') !== null");
}

void accept_folder_dialog(const testing::AppSession& app, std::string_view title,
                          const std::function<void()>& open) {
    auto display = testing::X11Display::open(app.desktop().display());
    // The display is connected before open() runs, so a failed connection leaves no dialog behind.
    // A failed ASSERT_TRUE returns from this helper alone; the calling test goes on.
    ASSERT_TRUE(display) << display.error();
    open();
    const auto dialog = wait_for_dialog(*display, title);
    ASSERT_TRUE(dialog) << dialog.error();
    ASSERT_TRUE(display->press_keys(*dialog, {"alt+o"}));
}

void choose_project_folder(testing::ChatSession& chat, const std::filesystem::path& folder) {
    remember_last_workspace(chat, folder);
    open_folder_picker(chat);
    accept_folder_dialog(chat.session(), "Choose a project folder",
                         [&] { chat.click_in(".workspace-picker__panel", "Choose folder…"); });
    chat.wait_for(
        fmt::format("document.querySelector('.workspace-picker')?.dataset.workspace === {}",
                    Json(folder.string()).dump()));
}

} // namespace tarn::e2e
