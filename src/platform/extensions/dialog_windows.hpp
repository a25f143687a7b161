#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarn::platform::extensions {

struct MessageDialogRequest {
    std::string message;
    std::optional<std::string> title;
    std::optional<std::string> kind; // "info" (default), "warning" or "error"
    std::optional<std::string> accept_label;
    std::optional<std::string> reject_label;
};

enum class MessageButtons { Ok, OkCancel, YesNo };

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
};

struct FileDialogRequest {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
    bool multiple = false;
    bool directory = false;
    bool can_create_directories = true;
};

enum class FileDialogMode { Open, Save };

// Both show a modal dialog over `parent` (may be null) and return at once; `done` runs on the
// main thread when the user answers. Main thread only.

// `done` gets true for OK or Yes, false for Cancel, No or closing the dialog.
void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                         MessageButtons buttons, std::function<void(bool accepted)> done);

// `done` gets the chosen paths; none when the user cancelled.
void show_file_dialog(GtkWindow* parent, FileDialogMode mode, const FileDialogRequest& request,
                      std::function<void(std::vector<std::string> paths)> done);

} // namespace tarn::platform::extensions
