// The sign-in child window: GTK 3 and WebKitGTK 4.1, one window, one web view, one event loop.
#include "rdp/signin_child.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include "branding/desktop_entry.h"
#include "log.h"
#include "rdp/mfa.h"
#include "rdp/mfa_text.h"

namespace rdp {
namespace {

using branding::kAppId;
constexpr const char* kTitle = "Secure Login - Microsoft Entra ID";
constexpr int kWidth = 400;
constexpr int kHeight = 600;

struct UnrefObject {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T> using ObjectPtr = std::unique_ptr<T, UnrefObject>;
struct UnrefBytes {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, UnrefBytes>;
struct UnrefLoop {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using LoopPtr = std::unique_ptr<GMainLoop, UnrefLoop>;

// Pixels GTK refuses leave the window without an icon; the sign-in goes on either way.
void set_window_icon(GtkWindow* window, const branding::IconPixels& icon) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() != static_cast<size_t>(icon.width) * static_cast<size_t>(icon.height) * 4)
        return;
    BytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
    ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                          icon.width, icon.height, icon.width * 4));
    if (pixbuf)
        gtk_window_set_icon(window, pixbuf.get());
}

// One sign-in: touched by the signal handlers on the GTK thread and read after the loop has ended.
struct SignIn {
    GMainLoop* loop = nullptr;
    std::string redirect;
    std::optional<SecretString> result_url;
    bool cancelled = false;
};

struct CaughtUrl {
    SignIn* sign_in;
    SecretString url;
};

gboolean deliver_caught_url(gpointer data) {
    auto* caught = static_cast<CaughtUrl*>(data);
    LOG_DEBUG(targets::rdp_mfa, "MFA WebView intercepted token redirect");
    caught->sign_in->result_url = std::move(caught->url);
    g_main_loop_quit(caught->sign_in->loop);
    return G_SOURCE_REMOVE;
}

void free_caught_url(gpointer data) {
    delete static_cast<CaughtUrl*>(data);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* sign_in = static_cast<SignIn*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    LOG_DEBUG(targets::rdp_mfa, "MFA WebView navigating");
    if (!uri || !mfa::is_sign_in_redirect(uri, sign_in->redirect))
        return FALSE;
    // Handed over through the loop's queue, so the loop ends outside WebKit's signal emission.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_caught_url, new CaughtUrl{sign_in, SecretString(uri)},
                    free_caught_url);
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* sign_in = static_cast<SignIn*>(data);
    LOG_DEBUG(targets::rdp_mfa, "MFA WebView closed by user");
    sign_in->cancelled = true;
    g_main_loop_quit(sign_in->loop);
    return TRUE; // the window goes away with the rest after the loop, not on its own
}

} // namespace

Result<SecretString> get_aad_token(const std::string& authorize_url) {
    // The same application id as the main window: the Wayland app id comes from the program name, the
    // X11 window class from the program class, which GTK would otherwise capitalise.
    g_set_prgname(kAppId);
    if (!gtk_init_check(nullptr, nullptr))
        return Error("Failed to initialize GTK: no display is available");
    gdk_set_program_class(kAppId);

    LoopPtr loop(g_main_loop_new(nullptr, FALSE));
    SignIn sign_in;
    sign_in.redirect = mfa::redirect_uri(mfa::production_sign_in_settings().identity_host);
    sign_in.loop = loop.get();

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window)
        return Error("Failed to create the sign-in window");
    gtk_window_set_title(GTK_WINDOW(window), kTitle);
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
    if (auto icon = branding::icon_rgba())
        set_window_icon(GTK_WINDOW(window), *icon);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), &sign_in);

    GtkWidget* view = webkit_web_view_new();
    if (!view) {
        gtk_widget_destroy(window);
        return Error("Failed to create the sign-in web view");
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &sign_in);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), authorize_url.c_str());
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));

    LOG_DEBUG(targets::rdp_mfa, "MFA WebView initialized, running event loop");
    g_main_loop_run(sign_in.loop);
    LOG_DEBUG(targets::rdp_mfa, "MFA WebView event loop exited");

    // Disconnect first: a navigation started while the window is torn down must not reach `sign_in`.
    g_signal_handlers_disconnect_by_data(view, &sign_in);
    g_signal_handlers_disconnect_by_data(window, &sign_in);
    gtk_widget_destroy(window);

    if (sign_in.cancelled)
        return Error("USER_CANCELLED");
    if (!sign_in.result_url)
        return Error("Failed to get token");
    auto code = mfa::code_from_redirect(sign_in.result_url->view());
    if (!code)
        return Error("Failed to get token");
    return std::move(*code);
}

int run_signin_child(const std::string& authorize_url) {
    auto code = get_aad_token(authorize_url);
    if (!code) {
        std::fprintf(stderr, "MFA_ERROR=%s\n", code.error().text.c_str());
        std::fflush(stderr);
        return 1;
    }
    // Written straight to the descriptor, so no stdio buffer keeps a copy of the code.
    SecretString line("MFA_TOKEN=");
    line.append(code->view());
    line.append("\n");
    std::fflush(stdout);
    for (size_t done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.c_str() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    code->wipe();
    return 0;
}

} // namespace rdp
