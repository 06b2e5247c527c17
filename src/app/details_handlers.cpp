// Loading a connection's details on a worker thread and saving the form's values.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/controller.h"
#include "app/ui_thread.h"
#include "log.h"
#include "security/credential_store.h"
#include "security/vault.h"

namespace {

// What a loader hands to the UI thread. The password is wiped when the last copy goes away.
struct LoadedDetails {
    int id = -1;
    db::ServerDetails details;
    std::string password;
    ~LoadedDetails() { vault::wipe(password); }
};

void apply_server_details(const WeakWindow& weak, const LoadedDetails& loaded) {
    auto window = weak.upgrade();
    if (!window || window->selected_id() != loaded.id)
        return;
    fill_details_form(*window, loaded.details, loaded.password);
}

void details_loader(std::shared_ptr<db::SharedDatabase> database, int id, WeakWindow window) {
    // The lock is held through the post, so loaders reach the UI thread in the order they read.
    std::lock_guard lock(database->mutex);
    auto loaded = std::make_shared<LoadedDetails>();
    loaded->id = id;
    loaded->details = database->db.get_server_details(id);
    std::string stored;
    if (auto error = credentials::get_password(id, stored); !error) {
        loaded->password = std::move(stored);
    } else {
        if (!error->no_entry)
            LOG_ERROR(
                targets::app,
                "Warning: Failed to load password from OS keyring ({}). Falling back to local database.",
                error->text);
        auto column = database->db.get_server_password(id);
        if (column)
            loaded->password = std::move(column.value());
    }
    vault::wipe(stored);
    post_to_ui([window, loaded] { apply_server_details(window, *loaded); });
}

// The sidebar's tag of a saved connection, as stored (the store normalises it). Only that row changes
// and the rows shown stay as they are, search results included, so the selection, hover and scroll
// of the list are kept.
void show_stored_protocol(MainWindow& window, db::Database& database, int id) {
    const std::string stored = database.get_server_details(id).security_protocol;
    std::vector<ServerNode> rows = window.servers();
    bool changed = false;
    for (ServerNode& row : rows) {
        if (row.id == id && row.security_protocol != stored) {
            row.security_protocol = stored;
            changed = true;
        }
    }
    if (changed)
        window.set_servers(std::move(rows));
}

} // namespace

void fill_details_form(MainWindow& window, const db::ServerDetails& d, const std::string& password) {
    window.set_server_ip(d.address);
    window.set_server_port(d.port);
    window.set_server_username(d.username);
    window.set_server_password(password);
    window.set_server_resolution(d.resolution);
    window.set_server_clipboard(d.clipboard);
    window.set_server_audio(d.audio);
    window.set_server_security(d.security_protocol);
    window.set_server_quality(d.quality);
}

void on_load_server_details(const Controller& c, int id) {
    if (auto window = c.window.upgrade()) {
        window->set_server_ip("");
        window->set_server_port("");
        window->set_server_username("");
        window->set_server_password("");
        window->set_server_resolution("Adaptive");
        window->set_server_clipboard(true);
        window->set_server_audio(true);
        window->set_server_security("Auto");
        window->set_server_quality("Medium");
    }
    try {
        std::thread(details_loader, c.database, id, c.window).detach();
    } catch (const std::system_error&) {
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
}

void on_save_server_details(const Controller& c, const ConnectionValues& v) {
    std::lock_guard lock(c.database->mutex);
    db::Database& database = c.database->db;
    bool saved = true;
    if (auto st = database.update_server_details(v.id, v.address, v.port, v.username, v.resolution,
                                                 v.clipboard, v.audio, v.security_protocol, v.quality);
        !st) {
        LOG_ERROR(targets::app, "Failed to save server details: {}", st.error().text);
        saved = false;
    } else if (auto window = c.window.upgrade()) {
        show_stored_protocol(*window, database, v.id);
    }
    std::string password = v.password;
    // A password that did not reach its column is lost at the next start: that is a failed save.
    if (auto st = database.update_server_password(v.id, password); !st) {
        LOG_ERROR(targets::app, "Failed to save password to local encrypted fallback: {}", st.error().text);
        saved = false;
    }
    if (auto error = credentials::save_password(v.id, password))
        LOG_ERROR(targets::app,
                  "Failed to save password to OS keyring ({}). Relying on encrypted local storage.",
                  error->text);
    vault::wipe(password);
    if (auto window = c.window.upgrade()) {
        if (saved)
            window->set_toast_message("Saved ✓");
        else
            c.sessions->notices->show(*window, {Notice::Kind::SaveFailed, {}, kSaveFailedText});
    }
}
