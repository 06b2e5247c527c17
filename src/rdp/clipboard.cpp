#include "rdp/clipboard.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "log.h"
#include "rdp/channels.h"
#include "rdp/clipboard_order.h"
#include "rdp/clipboard_text.h"
#include "rdp/display.h"
#include "rdp/engine_state.h"
#include "rdp/input_events.h"
#include "rdp/local_clipboard.h"
#include "rdp/session_context.h"
#include "text.h"

namespace rdp {

// Turning it off wakes the monitor at once.
class MonitorSwitch {
  public:
    // The flag changes under the mutex, so a monitor that has just tested it and is about to sleep
    // cannot miss the notification. Nothing turns the switch on again: each connection makes a new
    // one.
    void turn_off() {
        {
            std::lock_guard lock(mutex_);
            on_ = false;
        }
        changed_.notify_all();
    }
    // Sleeps for `ms` unless turned off meanwhile; false once off.
    bool sleep_while_on(int ms) {
        std::unique_lock lock(mutex_);
        // wait_for gives the value of the predicate: false after a full interval with the switch
        // on, true as soon as it is off, hence the negation. With 500 ms, a switch turned off
        // after 20 ms ends the sleep there and not 480 ms later.
        return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !on_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool on_ = true;
};

namespace {

constexpr uint16_t kResponseOk = 1;   // CB_RESPONSE_OK
constexpr uint16_t kResponseFail = 2; // CB_RESPONSE_FAIL
constexpr uint32_t kUseLongFormatNames = 2;

// Shared by the monitors of all sessions and loaded before each sleep, so a new value counts from
// a monitor's next sleep on.
std::atomic<int> g_monitor_interval_ms{500};

struct ClipboardContext {
    std::shared_ptr<ClipboardOrder> order = std::make_shared<ClipboardOrder>();
    std::shared_ptr<MonitorSwitch> active = std::make_shared<MonitorSwitch>();
    CliprdrClientContext* cliprdr = nullptr;
    std::mutex clipboard_mutex;
    std::optional<LocalClipboard> clipboard; // every write from the server goes through it
};
using ContextRef = std::shared_ptr<ClipboardContext>;

// The channel's reference to its context, behind FreeRDP's `custom` pointer. The session keeps it until its
// instance is freed: FreeRDP may call the channel's callbacks until then, after our teardown.
ClipboardContext* context_of(CliprdrClientContext* cliprdr) {
    // The pointer leads to a shared_ptr and not to the context itself, so this cast must match
    // what cliprdr_connected stores. It is null until that has happened.
    auto* ref = static_cast<ContextRef*>(ffi_cliprdr_get_custom(cliprdr));
    return ref ? ref->get() : nullptr;
}

std::string hex(const void* p) { return fmt::format("{:x}", reinterpret_cast<uintptr_t>(p)); }

// The protocol expects an answer to each data request, so a request that cannot be met gets this
// one, with no bytes, instead of silence.
uint32_t send_fail(CliprdrClientContext* cliprdr) {
    return ffi_cliprdr_send_data_response(cliprdr, nullptr, 0, kResponseFail);
}

// The monitor does not write to the channel itself: it posts an event to the tab's input channel.
// An instance without a tab, a tab without an input channel and a refused send all end in the same
// warning.
void announce_local_text(EngineState& state, CliprdrClientContext* cliprdr, freerdp* instance) {
    bool sent = false;
    if (auto tab = get_tab_id_for_instance(state, instance))
        if (auto sender = get_input_channel(state, *tab))
            sent = (*sender)->try_send(RdpInputEvent::clipboard_changed(cliprdr));
    if (!sent)
        LOG_WARN(targets::rdp_clipboard, "cliprdr: no active RDP input channel to send ClipboardFormatList");
}

// Holds the engine's state for as long as it runs: it is detached and may outlive its session.
void monitor(ContextRef context, freerdp* instance, std::shared_ptr<EngineState> state) {
    const auto active = context->active;
    const auto order = context->order;
    CliprdrClientContext* const cliprdr = context->cliprdr;
    while (active->sleep_while_on(g_monitor_interval_ms.load())) {
        auto clipboard = LocalClipboard::open();
        if (!clipboard) {
            LOG_WARN(targets::rdp_clipboard, "cliprdr monitor: failed to open local clipboard: {}",
                     clipboard.error().text);
            continue;
        }
        auto current = clipboard->read_text();
        if (!current || !order->local_change(current.value()))
            continue;
        LOG_INFO(targets::rdp_clipboard, "cliprdr: local clipboard changed, announcing to server");
        announce_local_text(*state, cliprdr, instance);
    }
    LOG_INFO(targets::rdp_clipboard, "cliprdr: monitor thread exiting");
}

} // namespace

namespace clipboard {
void set_monitor_interval_ms(int ms) { g_monitor_interval_ms.store(ms); }
} // namespace clipboard

namespace {

// The channel's callbacks: what the server sent, read out of its PDUs by the adapter.
void monitor_ready(CliprdrClientContext* cliprdr) noexcept {
    // The callbacks are noexcept, so an exception that got out would end the process. Each of them
    // catches everything and gives up only the message at hand.
    try {
        LOG_INFO(targets::rdp_clipboard, "cliprdr: MonitorReady received");
        (void)ffi_cliprdr_send_capabilities(cliprdr, kUseLongFormatNames);
        // Unicode text is offered without looking at the desktop clipboard. If it holds no text
        // when the server asks, server_format_data_request answers with a failure.
        const uint32_t formats[] = {clipboard::kFormatUnicode};
        (void)ffi_cliprdr_send_format_list(cliprdr, formats, 1);
    } catch (...) {
    }
}

void server_format_list(CliprdrClientContext* cliprdr, const uint32_t* format_ids, uint32_t count) noexcept {
    try {
        LOG_INFO(targets::rdp_clipboard, "cliprdr: ServerFormatList received, {} formats", count);
        // The server's copy is the newest: a local one the monitor has not announced yet is older.
        if (ClipboardContext* context = context_of(cliprdr)) {
            context->order->server_copying();
            std::optional<std::string> local;
            if (auto handle = LocalClipboard::open())
                if (auto text = handle->read_text())
                    local = std::move(text.value());
            context->order->server_copied(std::move(local));
        }
        (void)ffi_cliprdr_send_format_list_response(cliprdr, kResponseOk);
        if (count == 0 || !format_ids)
            return;
        const uint32_t format =
            clipboard::choose_text_format(std::vector<uint32_t>(format_ids, format_ids + count));
        if (format == 0) {
            LOG_INFO(targets::rdp_clipboard, "cliprdr: no text format in server format list, skipping data request");
            return;
        }
        LOG_INFO(targets::rdp_clipboard, "cliprdr: requesting server data for format {}", format);
        (void)ffi_cliprdr_send_data_request(cliprdr, format);
    } catch (...) {
    }
}

void server_format_data_request(CliprdrClientContext* cliprdr, uint32_t format) noexcept {
    try {
        LOG_INFO(targets::rdp_clipboard, "cliprdr: ServerFormatDataRequest, format_id={}", format);
        // Only these two formats have an encoder, and the number comes from the server, so any
        // other is refused before the clipboard is opened.
        if (format != clipboard::kFormatText && format != clipboard::kFormatUnicode) {
            (void)send_fail(cliprdr);
            return;
        }
        // The text is read at the time of the request, so the server gets what the desktop holds
        // now and not what it held when the change was announced. A failed open and a failed read
        // both leave this empty.
        std::optional<std::string> local;
        if (auto handle = LocalClipboard::open())
            if (auto text = handle->read_text())
                local = std::move(text.value());
        if (!local) {
            LOG_WARN(targets::rdp_clipboard, "cliprdr: no local clipboard text to send to server");
            (void)send_fail(cliprdr);
            return;
        }
        LOG_INFO(targets::rdp_clipboard, "cliprdr: sending {} bytes of local clipboard to server", local->size());
        // Unicode encoding can fail, plain encoding cannot; the plain result is wrapped so that
        // both branches have the same type.
        std::optional<std::vector<uint8_t>> data = format == clipboard::kFormatUnicode
                                                       ? clipboard::encode_unicode_text(*local)
                                                       : std::optional(clipboard::encode_plain_text(*local));
        // The length is sent as 32 bits, and the cast below would cut off a larger one. Unicode
        // text stays within it by its own limit, (2147483646 + 1) * 2 = 4294967294 bytes; plain
        // text has no such limit and depends on this test.
        if (!data || data->size() > UINT32_MAX) {
            (void)send_fail(cliprdr);
            return;
        }
        (void)ffi_cliprdr_send_data_response(cliprdr, data->data(), static_cast<uint32_t>(data->size()), kResponseOk);
    } catch (...) {
    }
}

void server_format_data_response(CliprdrClientContext* cliprdr, uint16_t msg_flags, const uint8_t* data,
                                 uint32_t length) noexcept {
    try {
        LOG_INFO(targets::rdp_clipboard, "cliprdr: ServerFormatDataResponse, flags={}, len={}", msg_flags,
                 length);
        if (msg_flags != kResponseOk || length == 0 || !data)
            return;
        auto text = clipboard::decode_text(ffi_cliprdr_get_last_requested_format(cliprdr), data, length);
        if (!text)
            return;
        ClipboardContext* context = context_of(cliprdr);
        if (!context)
            return;
        LOG_INFO(targets::rdp_clipboard, "cliprdr: writing {} chars from server to local clipboard",
                 text::count_code_points(*text));
        context->order->written_from_server(*text);
        std::lock_guard lock(context->clipboard_mutex);
        if (!context->clipboard) {
            LOG_WARN(targets::rdp_clipboard, "cliprdr: no local clipboard handle, cannot write to local clipboard");
            return;
        }
        if (auto written = context->clipboard->write_text(*text); written)
            LOG_INFO(targets::rdp_clipboard, "cliprdr: local clipboard updated from server");
        else
            LOG_ERROR(targets::rdp_clipboard, "cliprdr: failed to write local clipboard: {}", written.error().text);
    } catch (...) {
    }
}

constexpr ffi_cliprdr_callbacks kCallbacks{monitor_ready, server_format_list, server_format_data_request,
                                           server_format_data_response};

} // namespace

void cliprdr_connected(SessionContext& session, CliprdrClientContext* cliprdr) {
    if (!cliprdr)
        return;
    try {
        // The registries, the tab lookup and the monitor all need the engine's state, so without
        // it nothing is set up.
        if (!session.engine) {
            LOG_ERROR(targets::rdp_clipboard, "cliprdr: channel connected outside a session: not served");
            return;
        }
        EngineState& state = *session.engine;
        freerdp* instance = session.instance;
        const auto tab = get_tab_id_for_instance(state, instance);
        LOG_INFO(targets::rdp_clipboard, "cliprdr: channel connected (instance 0x{}, tab_id={})", hex(instance),
                 tab ? fmt::format("Some({})", *tab) : std::string("None"));
        // Registered early, so that a teardown can find the channel by its instance even if a
        // later step here throws.
        register_cliprdr_context(state, instance, cliprdr);

        auto shared = std::make_shared<ClipboardContext>();
        shared->cliprdr = cliprdr;
        {
            auto& states = state.clipboard.CLIPBOARD_ACTIVE_STATES;
            std::lock_guard lock(states.mutex);
            // The registry shares the switch under the channel's pointer: teardown needs only that
            // pointer to stop the monitor.
            states.map[cliprdr] = shared->active;
        }
        if (auto handle = LocalClipboard::open()) {
            shared->clipboard = std::move(handle.value());
            LOG_INFO(targets::rdp_clipboard, "cliprdr: local clipboard initialized");
        } else {
            LOG_ERROR(targets::rdp_clipboard, "cliprdr: failed to open local clipboard: {} — clipboard sync disabled",
                      handle.error().text);
        }
        // FreeRDP gets the address of the inner shared_ptr, which lives on the heap. Moving the
        // outer one into the session leaves that address unchanged, and the session's copy keeps
        // it valid.
        auto ref = std::make_shared<ContextRef>(shared);
        ffi_cliprdr_set_custom(cliprdr, ref.get());
        session.keep_until_released(std::move(ref));
        // Set after the custom pointer: a data response that came in before it would find no
        // context, and its text would be lost.
        ffi_cliprdr_set_callbacks(cliprdr, &kCallbacks);
        // No one joins this thread; it ends through the switch. Its arguments are copies, so it
        // holds its own share of the context and of the engine.
        std::thread(monitor, shared, instance, session.engine).detach();
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_clipboard, "cliprdr: could not set up clipboard redirection: {}", e.what());
    }
}

// Safe to repeat: the first call takes the entry out of the map, and a later one finds nothing and
// returns. The switch is moved out under the registry's lock and turned off after it, so the two
// mutexes are not nested.
void deactivate_clipboard_for_cliprdr(EngineState& state, CliprdrClientContext* cliprdr) {
    std::shared_ptr<MonitorSwitch> flag;
    {
        auto& states = state.clipboard.CLIPBOARD_ACTIVE_STATES;
        std::lock_guard lock(states.mutex);
        auto it = states.map.find(cliprdr);
        if (it == states.map.end())
            return;
        flag = std::move(it->second);
        states.map.erase(it);
    }
    flag->turn_off();
    LOG_INFO(targets::rdp_clipboard, "cliprdr: monitor deactivated for context {}", hex(cliprdr));
}

void register_cliprdr_context(EngineState& state, freerdp* instance, CliprdrClientContext* context) {
    auto& r = state.clipboard.CLIPRDR_CONTEXTS;
    std::lock_guard lock(r.mutex);
    // A second registration for the same instance replaces the first.
    r.map[instance] = context;
}

std::optional<CliprdrClientContext*> get_cliprdr_context_for_instance(EngineState& state, freerdp* instance) {
    auto& r = state.clipboard.CLIPRDR_CONTEXTS;
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(instance);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

void remove_cliprdr_context_for_instance(EngineState& state, freerdp* instance) {
    auto& r = state.clipboard.CLIPRDR_CONTEXTS;
    std::lock_guard lock(r.mutex);
    r.map.erase(instance);
}

void unregister_cliprdr_context(EngineState& state, uint32_t tab_id) {
    auto& instances = state.instance_map;
    // Both locks are held together, so the instance cannot be replaced between the two lookups.
    // Code that needs both must take them in this same order, or two threads can block each other.
    std::lock_guard lock(instances.mutex); // the instance registry before the clipboard contexts
    auto it = instances.map.find(tab_id);
    if (it == instances.map.end())
        return;
    auto& clips = state.clipboard.CLIPRDR_CONTEXTS;
    std::lock_guard inner(clips.mutex);
    clips.map.erase(it->second);
}

// Sends only the offer. The text follows when the server answers with a data request, which
// server_format_data_request serves.
void send_local_format_list(CliprdrClientContext* cliprdr) {
    const uint32_t formats[] = {clipboard::kFormatUnicode};
    (void)ffi_cliprdr_send_format_list(cliprdr, formats, 1);
}

namespace {

// The row's entry point. The cast holds because the row answers only the "cliprdr" event, whose
// interface is this type.
void clipboard_connected(rdpContext* context, SessionContext* session, void* cliprdr) noexcept {
    try {
        if (!context || !cliprdr)
            return;
        if (session)
            cliprdr_connected(*session, static_cast<CliprdrClientContext*>(cliprdr));
        else
            LOG_ERROR(targets::rdp_clipboard, "cliprdr: channel connected outside a session: not served");
    } catch (...) {
    }
}

// Whenever the session ends after its channel connected, the channel's monitor must end too: its context
// is looked up while its entry still exists.
void clipboard_teardown(SessionContext& session, Teardown step) noexcept {
    try {
        if (!session.engine)
            return;
        EngineState& state = *session.engine;
        switch (step) {
        case Teardown::ConnectFailed:
            // No later step follows a failed connect, so the lookup, the removal of the entry and
            // the stop of the monitor all happen here.
            if (auto clip = get_cliprdr_context_for_instance(state, session.instance)) {
                remove_cliprdr_context_for_instance(state, session.instance);
                deactivate_clipboard_for_cliprdr(state, *clip);
            }
            break;
        // The pointer is kept in the session because its registry entry goes now, while the
        // monitor is stopped only at the Disconnected step. It is null if the channel never
        // connected.
        case Teardown::InstanceRegistered:
            session.clipboard_at_teardown =
                get_cliprdr_context_for_instance(state, session.instance).value_or(nullptr);
            unregister_cliprdr_context(state, session.tab_id); // while the instance is still registered
            break;
        case Teardown::Disconnected:
            if (session.clipboard_at_teardown)
                deactivate_clipboard_for_cliprdr(state, session.clipboard_at_teardown);
            break;
        case Teardown::InstanceGone:
            break;
        }
    } catch (...) {
    }
}

} // namespace

constinit const Channel kClipboardChannel{"clipboard",
                                          {"cliprdr", nullptr},
                                          &ChannelSettings::redirect_clipboard,
                                          {"cliprdr_on", 0, "cliprdr", 0, nullptr, nullptr},
                                          clipboard_connected,
                                          nullptr,
                                          clipboard_teardown};

} // namespace rdp
