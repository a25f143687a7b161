/*
 * Answers the dialog commands by turning their JSON arguments into request structs and opening GTK
 * dialogs for them. handle() picks the command, file_request or message_request reads the
 * arguments, and a bad argument rejects the call before any window appears. Otherwise the call's
 * responder moves into the dialog's callback and is resolved when the user answers, long after
 * handle() has returned. File dialogs resolve to null, one path or an array of paths; message
 * dialogs resolve to a boolean or null.
 */
#include "platform/extensions/dialog.hpp"

#include <memory>

#include "platform/extensions/dialog_windows.hpp"
#include "platform/extensions/plugin_call.hpp"
#include "platform/json/record.hpp"
#include "platform/shell/window.hpp"
#include "platform/try.hpp"

// Maps JSON keys to members for reading a filter inside the options object. It sits ahead of the
// code that reads options, since a specialization must be declared before its first use.
template <> struct tarn::json::RecordFields<tarn::platform::extensions::FileFilter> {
    using T = tarn::platform::extensions::FileFilter;
    static constexpr auto list =
        std::make_tuple(field("name", &T::name), field("extensions", &T::extensions));
};

namespace tarn::platform::extensions {

namespace {

// The `options` object of "open" and "save".
struct FileDialogOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::optional<std::vector<FileFilter>> filters;
    // Has an effect on "open" only; "save" returns a single path whatever this says.
    std::optional<bool> multiple;
    std::optional<bool> directory;
    std::optional<bool> can_create_directories;
};

} // namespace

} // namespace tarn::platform::extensions

// The namespaces are closed above because a template of tarn::json cannot be specialized from
// inside another namespace. The type in the unnamed namespace remains reachable within this source
// file.
template <> struct tarn::json::RecordFields<tarn::platform::extensions::FileDialogOptions> {
    using T = tarn::platform::extensions::FileDialogOptions;
    static constexpr auto list =
        std::make_tuple(field("title", &T::title), field("defaultPath", &T::default_path),
                        field("filters", &T::filters), field("multiple", &T::multiple),
                        field("directory", &T::directory),
                        field("canCreateDirectories", &T::can_create_directories));
};

namespace tarn::platform::extensions {

namespace {

// A message dialog's buttons and the argument keys of their labels.
struct MessageDialogKind {
    MessageButtons buttons;
    const char* accept_key;
    const char* reject_key; // null when there is one button
};

constexpr MessageDialogKind kMessage{MessageButtons::Ok, "okButtonLabel", nullptr};
constexpr MessageDialogKind kAsk{MessageButtons::YesNo, "yesButtonLabel", "noButtonLabel"};
constexpr MessageDialogKind kConfirm{MessageButtons::OkCancel, "okButtonLabel",
                                     "cancelButtonLabel"};

// Gives null when no window has that label, and the dialog then opens without a parent.
GtkWindow* parent_of(const shell::AppHandle& app, const std::string& window_label) {
    shell::Window* window = app.window(window_label);
    return window != nullptr ? window->gtk_window() : nullptr;
}

// A missing options object and a missing key end the same way, with the defaults below: no
// filters, one file, not a directory, and folder creation allowed.
Result<FileDialogRequest> file_request(const Args& args) {
    TARN_TRY(options, args.optional<FileDialogOptions>("options"));
    const auto given = options.value_or(FileDialogOptions{});
    return FileDialogRequest{.title = given.title,
                             .default_path = given.default_path,
                             .filters = given.filters.value_or(std::vector<FileFilter>{}),
                             .multiple = given.multiple.value_or(false),
                             .directory = given.directory.value_or(false),
                             .can_create_directories = given.can_create_directories.value_or(true)};
}

// The first argument that fails to parse ends the function with its error. The kind is passed on
// unchecked, and labels left out stay empty so that the dialog fills in its own.
Result<MessageDialogRequest> message_request(const Args& args, const MessageDialogKind& dialog) {
    TARN_TRY(message, args.required<std::string>("message"));
    TARN_TRY(title, args.optional<std::string>("title"));
    TARN_TRY(kind, args.optional<std::string>("kind"));
    TARN_TRY(accept, args.optional<std::string>(dialog.accept_key));
    // A dialog with one button has no reject key to look up, so a default-constructed result takes
    // the place of the argument.
    TARN_TRY(reject, dialog.reject_key != nullptr ? args.optional<std::string>(dialog.reject_key)
                                                  : Result<std::optional<std::string>>());
    return MessageDialogRequest{.message = std::move(message),
                                .title = std::move(title),
                                .kind = std::move(kind),
                                .accept_label = std::move(accept),
                                .reject_label = std::move(reject)};
}

void open_file_dialog(const shell::AppHandle& app, shell::Invocation& call, FileDialogMode mode) {
    auto request = file_request(plugin_args(app, call));
    // The error path still needs call.responder, which is why it is moved away only after this
    // check.
    if (!request) {
        call.responder.reject(Json(request.error()));
        return;
    }
    // Decides the shape of the answer: an array when several files could be chosen, even if the
    // user picked just one, and a plain string otherwise.
    const bool many = mode == FileDialogMode::Open && request->multiple;
    // std::function requires a copyable callable; sharing the responder keeps the lambda copyable.
    auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
    show_file_dialog(parent_of(app, call.window_label), mode, *request,
                     [responder, many](std::vector<std::string> paths) {
                         // An empty list means the user cancelled. Testing it first also keeps
                         // front() from being called on an empty vector.
                         if (paths.empty()) {
                             responder->resolve(nullptr);
                         } else if (many) {
                             responder->resolve(Json(paths));
                         } else {
                             responder->resolve(Json(paths.front()));
                         }
                     });
}

void open_message_dialog(const shell::AppHandle& app, shell::Invocation& call,
                         const MessageDialogKind& dialog) {
    const auto request = message_request(plugin_args(app, call), dialog);
    if (!request) {
        call.responder.reject(Json(request.error()));
        return;
    }
    auto responder = std::make_shared<shell::Responder>(std::move(call.responder));
    // With a single button there is nothing to choose, so "message" resolves to null while "ask"
    // and "confirm" resolve to true or false.
    const bool answers_choice = dialog.buttons != MessageButtons::Ok;
    show_message_dialog(parent_of(app, call.window_label), *request, dialog.buttons,
                        [responder, answers_choice](bool accepted) {
                            responder->resolve(answers_choice ? Json(accepted) : Json(nullptr));
                        });
}

} // namespace

// False means the command is unknown and leaves the call untouched. True means it was taken over,
// either rejected already or waiting for the user.
bool DialogPlugin::handle(const shell::AppHandle& app, std::string_view command,
                          shell::Invocation& call, const shell::ResolvedAccess&) {
    if (command == "open") {
        open_file_dialog(app, call, FileDialogMode::Open);
    } else if (command == "save") {
        open_file_dialog(app, call, FileDialogMode::Save);
    } else if (command == "message") {
        open_message_dialog(app, call, kMessage);
    } else if (command == "ask") {
        open_message_dialog(app, call, kAsk);
    } else if (command == "confirm") {
        open_message_dialog(app, call, kConfirm);
    } else {
        return false;
    }
    return true;
}

} // namespace tarn::platform::extensions
