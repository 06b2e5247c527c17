#include "rdp/session.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <openssl/crypto.h>
#include <pthread.h>
#include <stdexcept>

#include "log.h"
#include "rdp/addins.h"
#include "rdp/channels.h"
#include "rdp/clipboard.h"
#include "rdp/connect_deadline.h"
#include "rdp/display.h"
#include "rdp/frames.h"
#include "rdp/session_context.h"
#include "rdp/session_errors.h"

namespace rdp {
namespace {

using InstancePtr = std::unique_ptr<freerdp, decltype(&ffi_free_instance)>;

void cleanse(std::string& secret) {
    if (!secret.empty())
        OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void handle_input(EngineState& state, freerdp* instance, uint32_t tab_id, const RdpInputEvent& event) {
    switch (event.kind) {
    case RdpInputEvent::Kind::Mouse:
        ffi_send_mouse_event(instance, event.flags, event.x, event.y);
        break;
    case RdpInputEvent::Kind::Keyboard:
        ffi_send_keyboard_event(instance, event.flags, event.code);
        break;
    case RdpInputEvent::Kind::Unicode:
        ffi_send_unicode_keyboard_event(instance, event.flags, event.code);
        break;
    case RdpInputEvent::Kind::LockKeys:
        ffi_send_synchronize_event(instance, event.flags);
        break;
    case RdpInputEvent::Kind::Resize:
        request_desktop_size(state, tab_id, event.width, event.height);
        break;
    case RdpInputEvent::Kind::ClipboardChanged:
        if (event.clipboard)
            send_local_format_list(event.clipboard);
        break;
    }
}

// How a session that got as far as connecting ended.
enum class Ending {
    ConnectFailed, // the connect failed (FreeRDP's last error says why)
    TimedOut,      // the connect made no progress within the bound
    Cancelled,     // the user closed the tab while it connected
    Closed,        // the user closed the tab
    Ended,         // the server or the network ended a running session
};

// Connects and runs the session until it ends; `connected` says whether it got as far as running. What the
// connection holds is released afterwards (release_connection).
Ending connect_and_run(RdpClient& client, SessionContext& session, uint32_t tab_id, const StopFlag& stop,
                       const InputReceiver& input,
                       std::function<void(const PaintSource&, PaintStep)> frame_callback, bool& connected) {
    freerdp* instance = client.instance();
    rdpContext* context = ffi_get_context(instance);
    EngineState& state = *session.engine;
    session.set_frame_callback(std::move(frame_callback));

    bool timed_out;
    {
        ConnectDeadline deadline(kConnectBound, [instance] { ffi_abort_connect(instance); });
        session.deadline = &deadline;
        // Closing the tab cuts a connect short wherever it is: name lookup, TCP, TLS or NLA.
        StopSignal::Registration closed(stop, [instance] { ffi_abort_connect(instance); });
        connected = ffi_connect(instance) != 0;
        deadline.finish();
        session.deadline = nullptr;
        timed_out = deadline.expired();
    }
    if (connected && (timed_out || stop->stopped())) {
        // Connected just as the attempt was cut short: what cut it decides.
        ffi_disconnect(instance);
        connected = false;
    }
    if (!connected) {
        if (stop->stopped())
            return Ending::Cancelled;
        return timed_out ? Ending::TimedOut : Ending::ConnectFailed;
    }

    register_instance(state, tab_id, instance);
    session.sink->connected(tab_id);

    // Input wakes the wait as the network does: a key goes out as it comes, not at the next turn.
    const std::unique_ptr<ffi_descriptor_event, decltype(&ffi_descriptor_event_free)> input_arrived(
        ffi_descriptor_event_new(input->wake_descriptor()), &ffi_descriptor_event_free);
    Ending ending = Ending::Ended;
    for (;;) {
        if (stop->stopped()) {
            ending = Ending::Closed;
            break;
        }
        if (ffi_shall_disconnect(context))
            break;
        const int woke =
            ffi_wait_for_session_events(context, input_arrived.get(), session_wait_ms(context, 8));
        input->clear_wake();
        while (auto event = input->try_receive())
            handle_input(state, instance, tab_id, *event);
        if (!ffi_check_event_handles(context))
            break;
        end_batch(context, woke == 0);
    }
    if (ending == Ending::Ended && stop->stopped())
        ending = Ending::Closed; // the user closed the tab as the session ended
    return ending;
}

int answer_may_be_rdp(const uint8_t* bytes, uint32_t count) noexcept {
    return starts_like_connection_confirm(bytes, count) ? 1 : 0;
}

ConnectProgress connect_progress(freerdp* instance) {
    const ffi_connect_progress p = ffi_get_connect_progress(ffi_get_context(instance));
    return {p.tcp_connected != 0, p.tls_established != 0, p.bytes_received,
            std::vector<uint8_t>(p.first_bytes,
                                 p.first_bytes + std::min<uint32_t>(p.first_count, sizeof p.first_bytes))};
}

// Takes the connection down: its channels step by step, the connection itself and the GDI.
void release_connection(freerdp* instance, SessionContext& session, uint32_t tab_id, bool connected,
                        const InputReceiver& input) {
    // A late paint of a session that ended has nowhere to go.
    session.set_frame_callback(nullptr);
    if (connected) {
        run_teardown(session, Teardown::InstanceRegistered);
        unregister_instance(*session.engine, tab_id);
        run_teardown(session, Teardown::InstanceGone);
        ffi_disconnect(instance);
        run_teardown(session, Teardown::Disconnected);
    } else {
        // A connect that failed may have connected channels meanwhile: they go before the instance does.
        run_teardown(session, Teardown::ConnectFailed);
    }
    ffi_gdi_free(instance);
    input->close_receiver();
}

// How long FreeRDP may take to let go of a session that ended before its end is reported all the same.
constexpr std::chrono::seconds kReleaseBound{2};

// A session's end, reported once: by the session thread once FreeRDP has let go of everything, or earlier,
// when a thread of FreeRDP's does not stop (a decoder that never returns) and would keep the end from the
// user for good.
class EndReport {
  public:
    EndReport(SessionParams& p, SessionEnd end)
        : engine_(p.engine), sink_(p.sink), tab_id_(p.tab_id), end_(std::move(end)) {}
    void send() {
        if (sent_.exchange(true))
            return;
        // Nothing reads a finished session's queue: its events would only be dropped.
        unregister_input_channel(*engine_, tab_id_);
        sink_->ended(tab_id_, end_);
    }

  private:
    std::shared_ptr<EngineState> engine_;
    std::shared_ptr<SessionSink> sink_;
    uint32_t tab_id_;
    SessionEnd end_;
    std::atomic<bool> sent_{false};
};

// A session's pictures, GDI surface and codec buffers are megabytes each and live as long as the session.
// Once the first of them is freed glibc raises its mmap threshold above their size and keeps the later ones
// in its heaps, where a closed session's memory stays with the process; a fixed threshold gives it back.
void keep_large_buffers_out_of_the_heap() {
    static std::once_flag once;
    std::call_once(once, [] { (void)mallopt(M_MMAP_THRESHOLD, 1 << 20); });
}

void run(SessionParams& p) {
    pthread_setname_np(pthread_self(), "rdp-session"); // tells its CPU apart in per-thread figures
    keep_large_buffers_out_of_the_heap();
    ensure_crypto_providers();
    // Declared first, so that it outlives the instance: channel callbacks may reach it until the instance
    // is freed.
    SessionContext session;
    InstancePtr instance(ffi_instance_new(), &ffi_free_instance);
    auto init_failure = [&](const char* text) {
        LOG_ERROR(targets::app, "RDP Init Error: {}", text);
        unregister_input_channel(*p.engine, p.tab_id);
        cleanse(p.password);
        p.sink->ended(p.tab_id, {SessionEnd::Kind::InitFailed, {}});
    };
    if (!instance)
        return init_failure("Failed to allocate freerdp instance");

    ffi_prepare_instance(instance.get());
    ffi_set_preconnect_cb(instance.get(), pre_connect);
    ffi_set_postconnect_cb(instance.get(), post_connect);
    ffi_register_certificate_callbacks(instance.get());
    ffi_set_cert_verify_cb(verify_certificate_cb);

    if (!ffi_context_new(instance.get())) {
        instance.reset();
        return init_failure("Failed to create freerdp context");
    }
    // What the server answers, to say what went wrong should the connect fail; an answer that is no RDP
    // fails it at once.
    (void)ffi_watch_connect_progress(ffi_get_context(instance.get()), answer_may_be_rdp);
    session.tab_id = p.tab_id;
    session.instance = instance.get();
    session.engine = p.engine;
    session.sink = p.sink;
    session.stop = p.stop_flag;
    session.input = p.input;
    ffi_context_set_user(ffi_get_context(instance.get()), &session);
    // Before the session's end is made known (the sink's `ended`): once a tab has ended, so are its instance,
    // its channels and their threads and descriptors.
    auto release_instance = [&] {
        ffi_context_set_user(ffi_get_context(instance.get()), nullptr);
        instance.reset();
    };

    RdpClient client(instance.get());
    std::string password = p.password;
    cleanse(p.password);
    std::string error = client.set_credentials(p.address, p.port, p.username, password, p.mode);
    cleanse(password);
    if (error.empty())
        client.set_redirection_settings(p.clipboard, p.audio);
    if (error.empty() && p.adaptive)
        error = client.set_display_control();
    if (!error.empty()) {
        LOG_ERROR(targets::app, "RDP Credentials Error: {}", error);
        release_instance();
        unregister_input_channel(*p.engine, p.tab_id);
        p.sink->ended(p.tab_id, {SessionEnd::Kind::SettingsRefused, error});
        return;
    }

    auto slot = std::make_shared<FrameSlot>();
    auto delivery = std::make_shared<FrameDelivery>(slot, p.sink, p.engine, p.tab_id);
    auto frame_callback = [delivery](const PaintSource& paint, PaintStep step) { delivery->step(paint, step); };

    bool connected = false;
    const Ending ending =
        connect_and_run(client, session, p.tab_id, p.stop_flag, p.input, frame_callback, connected);
    SessionEnd end;
    switch (ending) {
    case Ending::ConnectFailed:
    case Ending::TimedOut: {
        LOG_ERROR(targets::app, "RDP Run Error (tab {}): {}", p.tab_id, "Failed to connect to RDP server");
        std::string text = session.take_rejection();
        const std::string progress = connect_progress_text(
            ffi_get_last_error(ffi_get_context(instance.get())), connect_progress(instance.get()));
        if (!text.empty()) {
            // The certificate was refused, or its server went away meanwhile: that is the reason.
        } else if (!progress.empty()) {
            text = progress;
        } else if (ending == Ending::TimedOut) {
            text = connect_timeout_text(kConnectBound);
        } else {
            text = client.get_last_error_message();
        }
        if (ending == Ending::TimedOut)
            LOG_ERROR(targets::app, "Tab {}: the connection made no progress within {} s", p.tab_id,
                      kConnectBound.count());
        end = {SessionEnd::Kind::ConnectFailed, std::move(text)};
        break;
    }
    case Ending::Cancelled:
        LOG_INFO(targets::app, "Tab {} closed while connecting: the attempt was cancelled.", p.tab_id);
        end = {SessionEnd::Kind::Cancelled, {}};
        break;
    case Ending::Closed:
        LOG_INFO(targets::app, "Tab {} disconnected cleanly.", p.tab_id);
        end = {SessionEnd::Kind::Closed, {}};
        break;
    case Ending::Ended: {
        const uint32_t code = ffi_get_session_end_code(instance.get());
        const std::string reason = ended_session_text(code);
        // A lost connection is a failure; an end the server chose (a log-off, an administrator) is not.
        if (code == 0x0002000D)
            LOG_ERROR(targets::app, "Tab {} lost its connection: {} (FreeRDP code 0x{:08X})", p.tab_id, reason,
                      code);
        else
            LOG_WARN(targets::app, "Tab {} was ended by the server: {} (FreeRDP code 0x{:08X})", p.tab_id, reason,
                     code);
        end = {SessionEnd::Kind::Ended, reason};
        break;
    }
    }
    // Shared with the bound's watcher, which may report the end while this thread is still held up.
    auto report = std::make_shared<EndReport>(p, std::move(end));
    {
        const uint32_t tab_id = p.tab_id;
        ConnectDeadline bound(kReleaseBound, [report, tab_id] {
            LOG_ERROR(
                targets::app,
                "Tab {}: FreeRDP did not let go of the session within {} s; its end is reported all the "
                "same, and what it holds stays with the thread that does not stop",
                tab_id, kReleaseBound.count());
            report->send();
        });
        release_connection(instance.get(), session, p.tab_id, connected, p.input);
        release_instance();
        bound.finish();
    }
    report->send();
}

} // namespace

void run_rdp_session(SessionParams params) noexcept {
    try {
        if (!params.engine || !params.sink)
            throw std::invalid_argument("a session needs the engine's state and a sink");
        run(params);
    } catch (const std::exception& e) {
        LOG_ERROR(targets::app, "RDP session thread failed: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::app, "RDP session thread failed: {}", "unknown failure");
    }
    cleanse(params.password);
}

} // namespace rdp
