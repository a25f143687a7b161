/*
 * Builds the GTK message and file dialogs and reports the user's choice through a callback. Each
 * show function creates the dialog, configures it, connects a response handler and returns without
 * waiting. The callback is kept in a heap copy owned by the signal connection; the handler takes
 * it out, disposes of the dialog and then calls it, so it runs at most once and after the dialog
 * has been dismissed.
 */
#include "platform/extensions/dialog_windows.hpp"

#include <glib.h>

#include <filesystem>
#include <utility>

namespace tarn::platform::extensions {

namespace {

using MessageDone = std::function<void(bool)>;
using FileDone = std::function<void(std::vector<std::string>)>;

// An absent kind compares unequal to both strings, so it falls through to the info type, as does
// any unknown word.
GtkMessageType message_type(const std::optional<std::string>& kind) {
    if (kind == "warning") {
        return GTK_MESSAGE_WARNING;
    }
    if (kind == "error") {
        return GTK_MESSAGE_ERROR;
    }
    return GTK_MESSAGE_INFO;
}

// Connects a one-shot answer; a dialog that goes away unanswered drops it unanswered.
template <class Done> void connect_answer(gpointer dialog, GCallback on_response, Done done) {
    // The copy belongs to the connection and is deleted with it, whether or not an answer ever
    // came.
    g_signal_connect_data(
        dialog, "response", on_response, new Done(std::move(done)),
        [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags{});
}

// Leaves an empty function behind, so a second response finds nothing to call. That is why the
// handlers test done before using it.
template <class Done> Done take_answer(gpointer data) {
    return std::exchange(*static_cast<Done*>(data), nullptr);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
    // Taken out before the dialog is destroyed, because the stored copy is tied to the dialog's
    // signal connection.
    auto done = take_answer<MessageDone>(data);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (done) {
        // Closing the window gives a different response code, so it counts as a refusal, just like
        // Cancel and No.
        done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    }
}

// "*.ext" matching either case, since GTK patterns are case-sensitive.
std::string case_blind_pattern(const std::string& extension) {
    // Letters become a two-character set and everything else is copied as it is: "png" gives
    // "*.[pP][nN][gG]" and "7z" gives "*.7[zZ]".
    std::string pattern = "*.";
    for (char c : extension) {
        if (g_ascii_isalpha(c)) {
            pattern += '[';
            pattern += g_ascii_tolower(c);
            pattern += g_ascii_toupper(c);
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& extension : filter.extensions) {
            // A lone "*" bypasses the pattern builder, which would turn it into "*.*" and hide
            // files without a dot. The temporary string behind c_str() lives until the call ends.
            gtk_file_filter_add_pattern(
                gtk_filter, extension == "*" ? "*" : case_blind_pattern(extension).c_str());
        }
        gtk_file_chooser_add_filter(chooser, gtk_filter); // takes the floating reference
    }
}

// An existing directory is simply opened. Any other path is split: saving to "/home/u/report.txt"
// opens "/home/u" and proposes the name "report.txt", even if that file does not exist yet.
void apply_default_path(GtkFileChooser* chooser, FileDialogMode mode, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    // The overload with an error code returns false for a missing or unreadable path instead of
    // throwing.
    if (fs::is_directory(path, error)) {
        gtk_file_chooser_set_current_folder(chooser, path.c_str());
        return;
    }
    const fs::path file(path);
    // A bare file name has no parent, and the chooser then keeps its own starting folder.
    if (file.has_parent_path()) {
        gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
    }
    if (mode == FileDialogMode::Save) {
        gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
    } else if (fs::exists(file, error)) {
        gtk_file_chooser_select_filename(chooser, path.c_str());
    }
}

// Any response other than accept leaves the list empty, which is how callers recognise a cancelled
// dialog.
void on_file_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto done = take_answer<FileDone>(data);
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* item = files; item != nullptr; item = item->next) {
            paths.emplace_back(static_cast<char*>(item->data));
        }
        // GTK hands over both the list and its strings, so both are freed after the copies are
        // made.
        g_slist_free_full(files, g_free);
    }
    // A native chooser is a plain object rather than a widget, so dropping the reference from its
    // creation is what disposes of it. The paths must be read before this.
    g_object_unref(dialog);
    if (done) {
        done(std::move(paths));
    }
}

} // namespace

void show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                         MessageButtons buttons, std::function<void(bool accepted)> done) {
    // The message goes through "%s" so that a percent sign in it is shown literally and not read
    // as a format. Because the dialog is destroyed with its parent, it can vanish without a
    // response, and done is then never called.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        message_type(request.kind), GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (request.title) {
        gtk_window_set_title(GTK_WINDOW(dialog), request.title->c_str());
    }
    auto dialog_box = GTK_DIALOG(dialog);
    // The rejecting button is added before the accepting one. The response codes given here are
    // what on_message_response tests, so a new accepting code has to be added there too.
    switch (buttons) {
    case MessageButtons::Ok:
        gtk_dialog_add_button(dialog_box, request.accept_label.value_or("OK").c_str(),
                              GTK_RESPONSE_OK);
        break;
    case MessageButtons::OkCancel:
        gtk_dialog_add_button(dialog_box, request.reject_label.value_or("Cancel").c_str(),
                              GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(dialog_box, request.accept_label.value_or("OK").c_str(),
                              GTK_RESPONSE_OK);
        break;
    case MessageButtons::YesNo:
        gtk_dialog_add_button(dialog_box, request.reject_label.value_or("No").c_str(),
                              GTK_RESPONSE_NO);
        gtk_dialog_add_button(dialog_box, request.accept_label.value_or("Yes").c_str(),
                              GTK_RESPONSE_YES);
        break;
    }
    connect_answer(dialog, G_CALLBACK(on_message_response), MessageDone(std::move(done)));
    gtk_widget_show(dialog);
}

void show_file_dialog(GtkWindow* parent, FileDialogMode mode, const FileDialogRequest& request,
                      std::function<void(std::vector<std::string> paths)> done) {
    const bool save = mode == FileDialogMode::Save;
    // Save mode takes precedence: the directory flag is looked at only when opening.
    const GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* default_title = save ? "Save" : request.directory ? "Open Folder" : "Open";
    // Underscores in the button labels mark the keyboard mnemonics.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(request.title.value_or(default_title).c_str(), parent, action,
                                    save ? "_Save" : "_Open", "_Cancel");
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK does not support selecting several files in save mode, so the flag is forced off there.
    gtk_file_chooser_set_select_multiple(chooser, !save && request.multiple);
    gtk_file_chooser_set_create_folders(chooser, request.can_create_directories);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    add_filters(chooser, request.filters);
    if (request.default_path && !request.default_path->empty()) {
        apply_default_path(chooser, mode, *request.default_path);
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Connected before the dialog is shown, so that no response can be missed.
    connect_answer(dialog, G_CALLBACK(on_file_response), FileDone(std::move(done)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

} // namespace tarn::platform::extensions
