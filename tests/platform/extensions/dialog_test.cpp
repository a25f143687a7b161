/*
 * Drives real GTK dialogs from inside the test thread: a dialog is opened with a callback, found
 * among the top-level windows, answered through its response signal, and the main loop is run
 * until the callback has stored the answer. Nothing else runs the loop, so each wait has to pump
 * it. Answers are kept in optionals, which separates "not answered yet" from a refusal or an empty
 * choice.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/extensions/dialog_windows.hpp"
#include "support/temp_dir.hpp"

namespace tarn::platform::extensions {
namespace {

// Each iteration may block until an event arrives, so waiting does not spin. There is no time
// limit: a condition that never comes true keeps the test here.
void pump_until(const std::function<bool()>& done) {
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
    }
}

// The one visible top-level dialog of the given type, once it is on screen and has handled
// everything queued so far (a file chooser ignores answers given before that).
GtkDialog* shown_dialog(GType type) {
    GtkDialog* found = nullptr;
    pump_until([&] {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr && found == nullptr; item = item->next) {
            // A dialog that exists but is not yet mapped is passed over, and the outer loop looks
            // again after the next event.
            if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) &&
                gtk_widget_get_mapped(GTK_WIDGET(item->data))) {
                found = GTK_DIALOG(item->data);
            }
        }
        // Only the list itself belongs to the caller; the windows in it are left alone.
        g_list_free(windows);
        return found != nullptr;
    });
    // These iterations do not block, so the loop ends as soon as the queue is empty.
    while (g_main_context_pending(nullptr)) {
        g_main_context_iteration(nullptr, FALSE);
    }
    return found;
}

// A response without a button gives empty text, so a missing button shows up as a label mismatch.
std::string button_label(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    return button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

// Window tests: run under a display (scripts/test starts one).
class DialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};

TEST_F(DialogTest, MessageDialogsAnswerWithTheUsersChoice) {
    struct Case {
        MessageButtons buttons;
        int response; // what the user does
        bool accepted;
        std::vector<std::pair<int, std::string>> labels;
    };
    // Closing the window, GTK_RESPONSE_DELETE_EVENT, has to count as a refusal. The second case
    // lists no labels because the first already checks that button set.
    const Case cases[] = {
        {MessageButtons::YesNo,
         GTK_RESPONSE_YES,
         true,
         {{GTK_RESPONSE_YES, "Delete"}, {GTK_RESPONSE_NO, "Keep"}}},
        {MessageButtons::YesNo, GTK_RESPONSE_NO, false, {}},
        {MessageButtons::OkCancel,
         GTK_RESPONSE_DELETE_EVENT,
         false,
         {{GTK_RESPONSE_OK, "Delete"}, {GTK_RESPONSE_CANCEL, "Keep"}}},
        {MessageButtons::Ok, GTK_RESPONSE_OK, true, {{GTK_RESPONSE_OK, "Delete"}}},
    };
    const MessageDialogRequest request{.message = "Delete the playbook?",
                                       .title = "Playbooks",
                                       .kind = "warning",
                                       .accept_label = "Delete",
                                       .reject_label = "Keep"};
    for (const auto& [buttons, response, accepted, labels] : cases) {
        std::optional<bool> answer;
        // The callback writes to a local by reference, so this round may not end before the answer
        // has arrived.
        show_message_dialog(nullptr, request, buttons, [&](bool value) { answer = value; });
        GtkDialog* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Playbooks");
        // Starting from a different type keeps a property read that changed nothing from passing.
        GtkMessageType type = GTK_MESSAGE_OTHER;
        g_object_get(dialog, "message-type", &type, nullptr);
        EXPECT_EQ(type, GTK_MESSAGE_WARNING);
        for (const auto& [button, label] : labels) {
            EXPECT_EQ(button_label(dialog, button), label);
        }
        gtk_dialog_response(dialog, response);
        pump_until([&] { return answer.has_value(); });
        EXPECT_EQ(*answer, accepted);
    }
}

TEST_F(DialogTest, SaveDialogAnswersTheChosenPathOrNothing) {
    testing::TempDir temp("tarn-dialog");
    const FileDialogRequest request{.title = "Export",
                                    .default_path = (temp / "report.md").string(),
                                    .filters = {{"Markdown", {"md"}}}};
    // Accepting without touching the dialog has to answer the default path, which covers both
    // folder and file name. Cancelling still calls back, with an empty list.
    for (const int response : {GTK_RESPONSE_ACCEPT, GTK_RESPONSE_CANCEL}) {
        std::optional<std::vector<std::string>> paths;
        show_file_dialog(nullptr, FileDialogMode::Save, request,
                         [&](std::vector<std::string> chosen) { paths = std::move(chosen); });
        GtkDialog* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Export");
        gtk_dialog_response(dialog, response);
        pump_until([&] { return paths.has_value(); });
        if (response == GTK_RESPONSE_ACCEPT) {
            EXPECT_EQ(*paths, (std::vector<std::string>{(temp / "report.md").string()}));
        } else {
            EXPECT_TRUE(paths->empty());
        }
    }
}

} // namespace
} // namespace tarn::platform::extensions
