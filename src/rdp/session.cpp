#include "rdp/session.h"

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

// Connects and runs the session until it ends.
Ending connect_and_run(RdpClient& client, SessionContext& session, uint32_t tab_id, const StopFlag& stop,
                       const InputReceiver& input, std::function<void(const PaintSource&, PaintStep)> frame_callback) {
    freerdp* instance = client.instance();
    rdpContext* context = ffi_get_context(instance);
    EngineState& state = *session.engine;
    session.set_frame_callback(std::move(frame_callback));

    bool connected;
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
        // A connect that failed may have connected channels meanwhile: they go before the instance does.
        run_teardown(session, Teardown::ConnectFailed);
        session.set_frame_callback(nullptr);
        ffi_gdi_free(instance);
        input->close_receiver();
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

    run_teardown(session, Teardown::InstanceRegistered);
    unregister_instance(state, tab_id);
    run_teardown(session, Teardown::InstanceGone);
    ffi_disconnect(instance);
    run_teardown(session, Teardown::Disconnected);
    session.set_frame_callback(nullptr);
    ffi_gdi_free(instance);
    input->close_receiver();
    return ending;
}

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

    const Ending ending = connect_and_run(client, session, p.tab_id, p.stop_flag, p.input, frame_callback);
    SessionEnd end;
    switch (ending) {
    case Ending::ConnectFailed:
    case Ending::TimedOut: {
        LOG_ERROR(targets::app, "RDP Run Error (tab {}): {}", p.tab_id, "Failed to connect to RDP server");
        std::string text = session.take_rejection();
        if (ending == Ending::TimedOut) {
            LOG_ERROR(targets::app, "Tab {}: the connection made no progress within {} s", p.tab_id,
                      kConnectBound.count());
            text = connect_timeout_text(kConnectBound);
        } else if (text.empty()) {
            text = client.get_last_error_message();
        }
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
    release_instance();
    // Nothing reads a finished session's queue: its events would only be dropped.
    unregister_input_channel(*p.engine, p.tab_id);
    p.sink->ended(p.tab_id, end);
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
