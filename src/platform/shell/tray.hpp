#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/result.hpp"
#include "platform/shell/app.hpp"

typedef struct _GtkWidget GtkWidget;

namespace tarn::platform::shell {

struct MenuEntry {
    std::string id;  // empty for a separator
    std::string label;

    static MenuEntry separator() { return {}; }
};

using MenuEventHandler = std::function<void(const AppHandle&, std::string_view entry_id)>;

// A menu that reports the id of the chosen entry.
class TrayMenu {
public:
    static Result<TrayMenu> build(std::vector<MenuEntry> entries);

    GtkWidget* widget() const { return widget_; }
    const std::vector<MenuEntry>& entries() const { return entries_; }

private:
    GtkWidget* widget_ = nullptr;
    std::vector<MenuEntry> entries_;
};

// The icon in the desktop's status area. Works with no tray host present.
class TrayIcon {
public:
    static Result<std::shared_ptr<TrayIcon>> build(const AppHandle& app, std::string id,
                                                   GdkPixbuf* image, std::string tooltip,
                                                   TrayMenu menu, MenuEventHandler on_menu_event);
    ~TrayIcon();

    const std::string& id() const { return id_; }

private:
    TrayIcon() = default;

    std::string id_;
    void* indicator_ = nullptr;
    std::shared_ptr<void> handler_state_;
};

}  // namespace tarn::platform::shell
