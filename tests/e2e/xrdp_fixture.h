// What the xrdp tests share: the peer on loopback (its own test user, an Xvnc session at login), a
// headless main window with the real controller behind it, and certificate prompts answered as the
// dialog would. The waits are generous upper bounds: on a loaded machine xrdp's session start-up alone
// takes seconds.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "app/certificate_handlers.h"
#include "app/controller.h"
#include "rdp/addins.h"
#include "support/event_loop.h"
#include "support/process.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

inline const std::string kPeerScript = NORVAK_PEERS_DIR "/xrdp_peer.sh";
inline const std::string kUser = "norvaktest";
inline const std::string kPassword = "norvak-test-pw";

// The window the certificate prompts of the running test go to.
inline WeakWindow& prompt_window() {
    static WeakWindow window;
    return window;
}

class XrdpFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        tofu::set_prompt_handler(
            [](const tofu::CertPrompt& prompt) { return prompt_certificate_trust(prompt_window(), prompt); });
    }

    // Starts the peer and a window of `size` wired to the real controller.
    void start(PhysicalSize size) {
        rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
        port = free_tcp_port();
        auto started = run_process({kPeerScript, "start", peer_dir(), std::to_string(port)});
        ASSERT_EQ(started.status, 0) << started.out << started.err;
        window = MainWindow::create_headless(size, 1.0);
        controller = Controller{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window, controller);
        window->on_certificate_response(on_certificate_response);
        window->set_selected_name("xrdp");
        prompt_window() = window->weak();
    }

    // Closes every tab, lets the sessions end, and stops the peer.
    void stop() {
        for (const auto& tab : std::vector<ConnectionTab>(window->tabs()))
            window->close_tab(tab.id);
        wait_answering([&] {
            std::lock_guard lock(controller.sessions->stop_flags->mutex);
            return controller.sessions->stop_flags->flags.empty();
        }, 20000);
        run_process({kPeerScript, "stop", peer_dir()});
    }

    bool wait_answering(const std::function<bool()>& condition, int timeout_ms) {
        return wait_until([&] {
            if (window->cert_dialog_visible()) {
                window->set_cert_dialog_visible(false);
                window->certificate_response(2);
            }
            return condition();
        }, timeout_ms);
    }

    // The test user's connection to the peer.
    ConnectionValues values(int id, const std::string& resolution, bool clipboard, bool audio) const {
        ConnectionValues v;
        v.id = id;
        v.address = "127.0.0.1";
        v.port = std::to_string(port);
        v.username = kUser;
        v.password = kPassword;
        v.resolution = resolution;
        v.clipboard = clipboard;
        v.audio = audio;
        v.security_protocol = "Auto";
        v.quality = "Good";
        return v;
    }

    // The X display of the logged-in session (":N"), or "" while there is none.
    std::string session_display() const {
        const std::string out = run_process({kPeerScript, "display", peer_dir()}).out;
        return out.size() < 2 ? std::string() : out.substr(0, out.find('\n'));
    }

    std::string peer_dir() const { return (home.path() / "xrdp").string(); }

    TempHome home;
    uint16_t port = 0;
    MainWindowPtr window;
    Controller controller;
};
