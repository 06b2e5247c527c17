#include "app/startup.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/certificate_handlers.h"
#include "app/controller.h"
#include "app/tree_model.h"
#include "branding/desktop_entry.h"
#include "descriptor_limit.h"
#include "log.h"
#include "paths.h"
#include "rdp/addins.h"
#include "security/trust_store.h"
#include "window/renderer_choice.h"

namespace startup {
namespace {

int fail(const Error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", error.describe().c_str());
    std::fflush(stderr);
    return 1;
}

// Qt picks xcb or wayland unless told otherwise; both need a display named in the environment.
Status missing_display() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("QT_QPA_PLATFORM"))
        return Status::success();
    if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return Status::success();
    return Error("No display is available to show the window", "neither DISPLAY nor WAYLAND_DISPLAY is set");
}

} // namespace

Mode decide_mode(const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (arg == "-V" || arg == "--version")
            return Mode::Version;
    if (args.size() == 3 && args[1] == "--mfa-auth")
        return Mode::SignInChild;
    return Mode::Application;
}

std::string choose_addin_dir(const char* env_value, const std::optional<std::filesystem::path>& user_dir,
                             const std::optional<std::filesystem::path>& program_dir) {
    if (env_value)
        return env_value;
    std::error_code ec;
    if (user_dir)
        for (const char* name : kAddinLibraries)
            if (std::filesystem::is_regular_file(*user_dir / name, ec))
                return user_dir->string();
    if (program_dir && std::filesystem::is_directory(*program_dir, ec))
        return program_dir->string();
    // Never a relative path: libraries would be loaded from wherever the program was started.
    return user_dir ? user_dir->string() : std::string();
}

std::optional<std::filesystem::path> program_addin_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute())
        return std::nullopt;
    return exe.parent_path() / kAddinDirName;
}

std::string resolve_addin_dir() {
    std::optional<std::filesystem::path> user_dir;
    if (auto dir = paths::app_data_dir())
        user_dir = *dir / kAddinDirName;
    return choose_addin_dir(std::getenv("NORVAK_RDP_ADDIN_PATH"), user_dir, program_addin_dir());
}

int run_application(int argc, char** argv, const std::function<void(MainWindow&)>& ready) {
    // Qt Quick needs no switch for the features this window uses, so nothing is set in the environment.
    logging::init();
    LOG_INFO(targets::app, "Starting NorvakRDP");
    // Every session holds descriptors of its own: the desktop's usual soft limit of 1,024 is too few for
    // many tabs, and the hard limit is there to be used.
    if (const auto raised = descriptor_limit::raise_soft_to_hard(); raised.after.soft != raised.before.soft)
        LOG_INFO(targets::app, "Open-file limit raised from {} to {}", raised.before.soft, raised.after.soft);

    rdp::init_bundled_addins(resolve_addin_dir());
    rdp::ensure_crypto_providers();

    // Qt takes the application id before its application object exists: the desktop file name sets
    // the Wayland app id, and the application name the X11 window class.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(branding::kAppId));
    QCoreApplication::setApplicationName(QString::fromLatin1(branding::kAppId));

    branding::ensure_desktop_entry();

    // The platform back-end. Qt aborts without a display, so that case is told apart first; any other
    // platform failure ends through the fatal-message handler with the same "Error: " line.
    if (auto missing = missing_display(); !missing.ok())
        return fail(missing.error());
    static std::unique_ptr<QGuiApplication> app;
    app = std::make_unique<QGuiApplication>(argc, argv);
    (void)renderer::choose();

    auto created = MainWindow::create();
    if (!created)
        return fail(created.error());
    MainWindowPtr window = created.value();

    tofu::set_prompt_handler(
        [weak = window->weak()](const tofu::CertPrompt& prompt) { return prompt_certificate_trust(weak, prompt); });
    window->on_certificate_response(on_certificate_response);

    auto opened = db::Database::open();
    if (!opened)
        return fail(opened.error());
    auto database = std::make_shared<db::SharedDatabase>(std::move(opened.value()));

    Controller controller{window->weak(), database, std::make_shared<SessionRegistries>()};
    {
        std::lock_guard lock(database->mutex);
        auto theme = database->db.get_setting("theme");
        window->set_theme_dark(theme.ok() && theme.value() && *theme.value() == "dark");
    }
    window->on_theme_changed([controller](bool dark) { on_theme_changed(controller, dark); });
    {
        std::lock_guard lock(database->mutex);
        auto pinned = database->db.get_setting("toolbar_pinned");
        window->set_toolbar_pinned(pinned.ok() && pinned.value() && *pinned.value() == "1");
    }
    window->on_toolbar_pin_changed([controller](bool pinned) { on_toolbar_pin_changed(controller, pinned); });
    {
        std::lock_guard lock(database->mutex);
        (void)refresh_servers_list(*window, database->db);
    }

    connect_remaining_handlers(*window, controller);
    if (ready)
        ready(*window);

    if (auto status = window->run(); !status)
        return fail(status.error());
    return 0;
}

} // namespace startup
