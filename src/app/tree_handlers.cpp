// Handlers of the tree's callbacks, the window settings and search. Failures are logged; only an item
// that could not be added is also shown.
#include <QString>
#include <optional>

#include "app/controller.h"
#include "app/tree_model.h"
#include "ascii.h"
#include "log.h"
#include "security/credential_store.h"
#include "security/vault.h"

namespace {

std::string trimmed(const std::string& name) {
    return QString::fromStdString(name).trimmed().toStdString();
}

void refresh_logged(MainWindow& window, db::Database& database) {
    if (auto st = refresh_servers_list(window, database); !st)
        LOG_ERROR(targets::app, "Failed to refresh server tree: {}", st.error().text);
}

// Shared by both add handlers: where the new item goes, the insert, the selection and the redraw.
void add_item(const Controller& c, const std::string& raw_name, bool folder) {
    const std::string name = trimmed(raw_name);
    if (name.empty())
        return;
    int selected = -1;
    bool selected_folder = false;
    if (auto window = c.window.upgrade()) {
        selected = window->selected_id();
        selected_folder = window->selected_is_folder();
    }
    std::lock_guard lock(c.database->mutex);
    db::Database& database = c.database->db;
    int32_t parent = -1;
    if (selected != -1 && selected_folder) {
        parent = selected;
        if (auto st = database.set_expanded(selected); !st)
            LOG_WARN(targets::app, "Failed to expand parent folder in db: {}", st.error().text);
    } else if (selected != -1) {
        auto p = database.get_parent_id(selected);
        parent = p ? p.value() : -1;
    }
    auto added = folder ? database.add_folder(name, parent) : database.add_server(name, parent);
    if (!added) {
        if (folder)
            LOG_ERROR(targets::app, "Failed to add folder: {}", added.error().text);
        else
            LOG_ERROR(targets::app, "Failed to add server: {}", added.error().text);
        // The user asked for an item that is not there: as a failed save, not only a log line.
        if (auto window = c.window.upgrade())
            c.sessions->notices->show(*window, {Notice::Kind::SaveFailed, {}, kSaveFailedText});
        return;
    }
    if (auto window = c.window.upgrade()) {
        window->set_selected_id(added.value());
        window->set_selected_name(name);
        window->set_selected_is_folder(folder);
        if (!folder) {
            window->set_active_tab(-1);
            // The form shows the new row as the loader would read it: left as it was, it would hold the
            // previous selection's settings, and Save and Connect would store and use them.
            auto password = database.get_server_password(added.value());
            fill_details_form(*window, database.get_server_details(added.value()),
                              password ? password.value() : std::string());
            if (password)
                vault::wipe(password.value());
        }
        refresh_logged(*window, database);
    }
}

} // namespace

void on_theme_changed(const Controller& c, bool dark) {
    std::lock_guard lock(c.database->mutex);
    if (auto st = c.database->db.set_setting("theme", dark ? "dark" : "light"); !st)
        LOG_ERROR(targets::app, "Failed to persist theme setting: {}", st.error().text);
}

void on_toolbar_pin_changed(const Controller& c, bool pinned) {
    std::lock_guard lock(c.database->mutex);
    if (auto st = c.database->db.set_toolbar_pinned(pinned); !st)
        LOG_ERROR(targets::app, "Failed to persist toolbar pin setting: {}", st.error().text);
}

void on_add_folder(const Controller& c, const std::string& name) {
    add_item(c, name, true);
}

void on_add_server(const Controller& c, const std::string& name) {
    add_item(c, name, false);
}

void on_edit_item(const Controller& c, int id, const std::string& new_name) {
    const std::string name = trimmed(new_name);
    if (name.empty())
        return;
    std::lock_guard lock(c.database->mutex);
    if (auto st = c.database->db.rename_item(id, name); !st) {
        LOG_ERROR(targets::app, "Failed to update database item name: {}", st.error().text);
        return;
    }
    if (auto window = c.window.upgrade())
        refresh_logged(*window, c.database->db);
}

void on_delete_item(const Controller& c, int id) {
    std::lock_guard lock(c.database->mutex);
    std::vector<int32_t> deleted;
    if (auto st = c.database->db.delete_server_recursive_helper(id, deleted); !st) {
        LOG_ERROR(targets::app, "Failed to delete server recursive: {}", st.error().text);
        return;
    }
    for (int32_t gone : deleted)
        credentials::delete_password(gone);
    if (auto window = c.window.upgrade()) {
        if (window->selected_id() == id) {
            window->set_selected_id(-1);
            window->set_selected_name("");
        }
        refresh_logged(*window, c.database->db);
    }
}

void on_toggle_folder(const Controller& c, int id) {
    std::lock_guard lock(c.database->mutex);
    if (auto toggled = c.database->db.toggle_folder_expansion(id); !toggled) {
        LOG_ERROR(targets::app, "Failed to toggle folder expansion: {}", toggled.error().text);
        return;
    }
    if (auto window = c.window.upgrade())
        refresh_logged(*window, c.database->db);
}

void on_move_item(const Controller& c, const std::string& dragged_id, int target_id) {
    auto dragged = text::parse_decimal<int32_t>(dragged_id);
    if (!dragged)
        return;
    std::lock_guard lock(c.database->mutex);
    db::Database& database = c.database->db;
    if (database.is_descendant(target_id, *dragged)) {
        LOG_INFO(targets::app, "Prevented cycle: moving {} into descendant {}", *dragged, target_id);
        return;
    }
    if (auto st = database.move_item(*dragged, target_id); !st) {
        LOG_ERROR(targets::app, "Failed to move item: {}", st.error().text);
        return;
    }
    if (auto window = c.window.upgrade())
        (void)refresh_servers_list(*window, database);
}

void on_toggle_sidebar(const Controller& c) {
    if (auto window = c.window.upgrade())
        window->set_sidebar_visible(!window->sidebar_visible());
}

void on_search_changed(const Controller& c, const std::string& text) {
    auto window = c.window.upgrade();
    if (!window)
        return;
    std::lock_guard lock(c.database->mutex);
    auto records = c.database->db.get_all_nodes();
    if (!records)
        return;
    window->set_servers(text.empty() ? traverse(-1, records.value()) : search_rows(text, records.value()));
}
