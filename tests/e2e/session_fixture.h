// The fixture of the session tests: a headless main window with the real controller, certificate prompts
// answered as the dialog would, and the log captured, against real servers on loopback.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "app/certificate_handlers.h"
#include "app/controller.h"
#include "app/startup.h"
#include "log.h"
#include "rdp/addins.h"
#include "rdp/input_events.h"
#include "support/event_loop.h"
#include "support/process.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

// Gives each test a headless window wired to the real controller, with helpers to wait, answer
// prompts and compare frames. The captured log and the window that receives prompts are shared by
// the whole process, each behind its own mutex, as session threads reach them too. SetUp points
// both at the new test; TearDown closes the tabs and waits for their sessions before the window is
// destroyed.
struct LogCapture {
    std::mutex mutex;
    std::vector<std::string> lines;
    bool contains(const std::string& text) {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
};

// Never deleted, so a thread that logs while the process exits still finds it alive.
inline LogCapture& log_capture() {
    static auto* capture = new LogCapture();
    return *capture;
}

// The window the certificate prompts of the running test go to.
struct PromptTarget {
    std::mutex mutex;
    WeakWindow window;
};
inline PromptTarget& prompt_target() {
    static auto* target = new PromptTarget();
    return *target;
}

class SessionE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // The handler looks up the current window at each prompt, so one registration serves later
        // tests too.
        static std::once_flag once;
        std::call_once(once, [] {
            tofu::set_prompt_handler([](const tofu::CertPrompt& prompt) {
                WeakWindow target;
                {
                    std::lock_guard lock(prompt_target().mutex);
                    target = prompt_target().window;
                }
                // Called after the lock is released, since it has to wait for the user's answer.
                return prompt_certificate_trust(target, prompt);
            });
        });
        logging::init_with(logging::Filter(), false, [](const std::string& line) {
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.push_back(line);
        });
        {
            // Tab ids restart in each test, so a leftover "Tab 1 disconnected cleanly." would
            // satisfy a later one.
            std::lock_guard lock(log_capture().mutex);
            log_capture().lines.clear();
        }
        // The variable is set only while this object lives, so the directory must be resolved
        // within SetUp.
        ScopedEnv addins("NORVAK_RDP_ADDIN_PATH", std::string(NORVAK_ADDIN_BUILD_DIR));
        rdp::init_bundled_addins(startup::resolve_addin_dir());
        window = MainWindow::create_headless({1000, 700}, 1.0);
        controller = Controller{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
        connect_remaining_handlers(*window, controller);
        window->on_certificate_response(on_certificate_response);
        window->set_selected_name("Shadow");
        std::lock_guard lock(prompt_target().mutex);
        prompt_target().window = window->weak();
    }
    void TearDown() override {
        if (HasFailure()) {
            std::lock_guard lock(log_capture().mutex);
            for (const auto& line : log_capture().lines)
                std::fprintf(stderr, "log: %s\n", line.c_str());
        }
        // Close whatever is still open and let the sessions end before the window goes.
        for (const auto& tab : std::vector<ConnectionTab>(window->tabs()))
            window->close_tab(tab.id);
        (void)wait_answering([&] {
            // Each session removes its own flag, so an empty map means that all have ended. Late
            // prompts are refused with 0.
            std::lock_guard lock(controller.sessions->stop_flags->mutex);
            return controller.sessions->stop_flags->flags.empty();
        }, 20000, 0);
    }

    // Waits for `condition`, answering every certificate prompt with `answer` as the dialog would.
    bool wait_answering(const std::function<bool()>& condition, int timeout_ms, int answer = 2) {
        return wait_until([&] {
            if (window->cert_dialog_visible()) {
                ++prompts;
                // Hidden before answering, so the next poll does not count the same prompt twice.
                window->set_cert_dialog_visible(false);
                window->certificate_response(answer);
            }
            return condition();
        }, timeout_ms);
    }

    ConnectionValues values(uint16_t port, const std::string& user = "test", const std::string& password = "secret") {
        ConnectionValues v;
        v.id = 7;
        v.address = "127.0.0.1";
        v.port = std::to_string(port);
        v.username = user;
        v.password = password;
        v.resolution = "1024x768";
        v.clipboard = true;
        v.audio = false;
        v.security_protocol = "Auto";
        v.quality = "Best";
        return v;
    }

    // The window's frame equals the X screen, pixel for pixel.
    bool frame_matches(const Xvfb& x) {
        auto frame = window->active_frame();
        if (!frame)
            return false;
        auto rgb = x.root_rgb();
        // Guards the loop's indexing: 1024x768 needs 2359296 RGB bytes.
        if (rgb.size() != size_t(frame->width) * frame->height * 3)
            return false;
        // The frame has four bytes per pixel and the screen three: pixel 2 compares bytes 8 to 10
        // with 6 to 8, and byte 11 must be 255, opaque.
        for (size_t i = 0, n = size_t(frame->width) * frame->height; i < n; ++i)
            if (frame->pixels[i * 4] != rgb[i * 3] || frame->pixels[i * 4 + 1] != rgb[i * 3 + 1] ||
                frame->pixels[i * 4 + 2] != rgb[i * 3 + 2] || frame->pixels[i * 4 + 3] != 255)
                return false;
        return true;
    }

    // How close the window's frame is to the X screen: its PSNR over every channel, and whether the sizes
    // agree.
    struct Likeness {
        bool same_size = false;
        double psnr = 0; // infinite for an exact copy
        std::string describe() const {
            return same_size ? "PSNR " + std::to_string(psnr) + " dB" : std::string("another size");
        }
    };
    Likeness likeness(const Xvfb& x) {
        Likeness l;
        auto frame = window->active_frame();
        if (!frame)
            return l;
        auto rgb = x.root_rgb();
        const size_t n = size_t(frame->width) * frame->height;
        if (rgb.size() != n * 3)
            return l;
        l.same_size = true;
        double squares = 0;
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < 3; ++c) {
                const double d = double(frame->pixels[i * 4 + c]) - double(rgb[i * 3 + c]);
                squares += d * d;
            }
        const double mse = squares / double(n * 3);
        l.psnr = mse == 0 ? std::numeric_limits<double>::infinity() : 10 * std::log10(255.0 * 255.0 / mse);
        return l;
    }
    // A lossy codec's picture is the server's screen within its loss: 30 dB tells a picture that follows the
    // screen from one that missed a change of a few per cent of it by a wide margin.
    static constexpr double kLossyPsnr = 30;

    // Also true for a tab that never had a session, so ask only after connecting.
    bool session_ended(int tab) {
        std::lock_guard lock(controller.sessions->stop_flags->mutex);
        return !controller.sessions->stop_flags->flags.contains(static_cast<TabId>(tab));
    }

    // Declared first and so destroyed last, after the controller and window.
    TempHome home;
    int prompts = 0;
    MainWindowPtr window;
    Controller controller;
};
