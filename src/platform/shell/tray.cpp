/*
 * Puts an icon with a menu into the desktop's status area and reports the chosen entry's id to a
 * handler. TrayMenu::build makes the GTK items, and TrayIcon::build then stores the image as a
 * file, connects the items to on_item_activate and creates the indicator. Items find their id
 * through a pointer into MenuHandlerState, which the finished TrayIcon owns.
 */
#include "platform/shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include <fmt/format.h>

namespace tarn::platform::shell {

namespace {

struct MenuHandlerState {
    AppHandle app;
    MenuEventHandler on_menu_event;
    std::vector<std::string> ids;  // stable storage for the ids passed to signal handlers
};

// The id is attached to the item as a bare pointer, and the handler state arrives as the signal's
// data; an empty handler makes the click do nothing.
void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto& state = *static_cast<MenuHandlerState*>(data);
    const auto* id = static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), "tarn-id"));
    if (id != nullptr && state.on_menu_event) {
        state.on_menu_event(state.app, *id);
    }
}

// The indicator takes an icon by file name, so the decoded image is written to a private folder.
Result<std::filesystem::path> write_icon_file(const std::string& id, GdkPixbuf* image) {
    // The file is named after the tray id, so building again with the same id overwrites the
    // earlier image.
    const char* runtime_dir = g_get_user_runtime_dir();
    const auto folder = std::filesystem::path(runtime_dir) / "vesk-tarn-tray";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return fail(error.message());
    }
    const auto file = folder / (id + ".png");
    GError* save_error = nullptr;
    if (!gdk_pixbuf_save(image, file.c_str(), "png", &save_error, nullptr)) {
        // The message is copied before the GError that owns it is freed.
        std::string message = save_error->message;
        g_error_free(save_error);
        return fail(message);
    }
    return file;
}

}  // namespace

Result<TrayMenu> TrayMenu::build(std::vector<MenuEntry> entries) {
    TrayMenu menu;
    menu.widget_ = gtk_menu_new();
    if (menu.widget_ == nullptr) {
        return fail("the toolkit could not create a menu");
    }
    // A new widget starts with a floating reference; sinking it gives the menu a real one, so it
    // stays alive before the indicator takes it.
    g_object_ref_sink(menu.widget_);
    for (const auto& entry : entries) {
        GtkWidget* item = entry.id.empty() ? gtk_separator_menu_item_new()
                                           : gtk_menu_item_new_with_label(entry.label.c_str());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.widget_), item);
        gtk_widget_show(item);
    }
    menu.entries_ = std::move(entries);
    return menu;
}

Result<std::shared_ptr<TrayIcon>> TrayIcon::build(const AppHandle& app, std::string id,
                                                  GdkPixbuf* image, std::string tooltip,
                                                  TrayMenu menu, MenuEventHandler on_menu_event) {
    auto icon_file = write_icon_file(id, image);
    if (!icon_file) {
        return fail(fmt::format("cannot store the tray image: {}", icon_file.error()));
    }
    auto state = std::make_shared<MenuHandlerState>(MenuHandlerState{app, std::move(on_menu_event), {}});
    // The items keep pointers to elements of this vector, so it must not reallocate while ids are
    // added; reserving one slot per entry guarantees that.
    state->ids.reserve(menu.entries().size());

    GList* items = gtk_container_get_children(GTK_CONTAINER(menu.widget()));
    GList* node = items;
    for (const auto& entry : menu.entries()) {
        if (!entry.id.empty()) {
            state->ids.push_back(entry.id);
            g_object_set_data(G_OBJECT(node->data), "tarn-id", &state->ids.back());
            g_signal_connect(node->data, "activate", G_CALLBACK(on_item_activate), state.get());
        }
        // Separators have a widget too, so the node advances for them as well; otherwise later ids
        // would land on the wrong items.
        node = node->next;
    }
    // Frees the list cells only; the items still belong to the menu.
    g_list_free(items);

    // The indicator looks the icon up by name within a folder: id "main" is stored as "main.png"
    // and passed as "main" plus the folder path.
    const auto icon_name = icon_file->stem().string();
    const auto icon_dir = icon_file->parent_path().string();
    AppIndicator* indicator = app_indicator_new_with_path(
        id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
    if (indicator == nullptr) {
        return fail("the status indicator could not be created");
    }
    app_indicator_set_title(indicator, tooltip.c_str());
    app_indicator_set_menu(indicator, GTK_MENU(menu.widget()));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);

    std::shared_ptr<TrayIcon> tray(new TrayIcon());
    tray->id_ = std::move(id);
    tray->indicator_ = indicator;
    tray->handler_state_ = std::move(state);
    return tray;
}

TrayIcon::~TrayIcon() {
    if (indicator_ != nullptr) {
        g_object_unref(indicator_);
    }
}

}  // namespace tarn::platform::shell
