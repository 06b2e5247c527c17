#include "rdp/display.h"

#include <mutex>
#include <unordered_map>

#include "log.h"

namespace rdp {
namespace {

template <class K, class V> struct Registry {
    std::mutex mutex;
    std::unordered_map<K, V> map;
};

// Process-wide for the process's life: detached session threads may use them up to the end.
Registry<uint32_t, freerdp*>& instance_map() {
    static auto* r = new Registry<uint32_t, freerdp*>();
    return *r;
}
Registry<uint32_t, DispClientContext*>& disp_contexts() {
    static auto* r = new Registry<uint32_t, DispClientContext*>();
    return *r;
}
Registry<uint32_t, std::pair<uint32_t, uint32_t>>& desired_size() {
    static auto* r = new Registry<uint32_t, std::pair<uint32_t, uint32_t>>();
    return *r;
}
// Display-control contexts whose channel connected before their session registered its instance.
Registry<freerdp*, DispClientContext*>& early_disp_contexts() {
    static auto* r = new Registry<freerdp*, DispClientContext*>();
    return *r;
}
Registry<freerdp*, CliprdrClientContext*>& cliprdr_contexts() {
    static auto* r = new Registry<freerdp*, CliprdrClientContext*>();
    return *r;
}

} // namespace

namespace {
void attach_disp_context(uint32_t tab, DispClientContext* disp) {
    {
        auto& r = disp_contexts();
        std::lock_guard lock(r.mutex);
        r.map[tab] = disp;
    }
    // Registered before the size is read: a resize handled meanwhile is sent by one side or the other.
    if (auto size = get_desired_size(tab)) {
        const uint32_t status = ffi_disp_send_monitor_layout(disp, size->first, size->second);
        LOG_INFO(targets::rdp_ffi, "disp: channel connected (tab {}), applied pending size {}x{} (send status={})",
                 tab, size->first, size->second, status);
    } else {
        LOG_INFO(targets::rdp_ffi, "disp: channel connected (tab {}), no pending size yet", tab);
    }
}
} // namespace

void register_instance(uint32_t tab_id, freerdp* instance) {
    {
        auto& r = instance_map();
        std::lock_guard lock(r.mutex);
        r.map[tab_id] = instance;
    }
    DispClientContext* early = nullptr;
    {
        auto& r = early_disp_contexts();
        std::lock_guard lock(r.mutex);
        if (auto it = r.map.find(instance); it != r.map.end()) {
            early = it->second;
            r.map.erase(it);
        }
    }
    if (early)
        attach_disp_context(tab_id, early);
}

void forget_early_disp_context(freerdp* instance) {
    auto& r = early_disp_contexts();
    std::lock_guard lock(r.mutex);
    r.map.erase(instance);
}

void unregister_instance(uint32_t tab_id) {
    auto& r = instance_map();
    std::lock_guard lock(r.mutex);
    r.map.erase(tab_id);
}

std::optional<uint32_t> get_tab_id_for_instance(freerdp* instance) {
    auto& r = instance_map();
    std::lock_guard lock(r.mutex);
    for (const auto& [tab, registered] : r.map)
        if (registered == instance)
            return tab;
    return std::nullopt;
}

void set_desired_size(uint32_t tab_id, uint32_t width, uint32_t height) {
    auto& r = desired_size();
    std::lock_guard lock(r.mutex);
    r.map[tab_id] = {width, height};
}

std::optional<std::pair<uint32_t, uint32_t>> get_desired_size(uint32_t tab_id) {
    auto& r = desired_size();
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(tab_id);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

std::optional<DispClientContext*> get_disp_context(uint32_t tab_id) {
    auto& r = disp_contexts();
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(tab_id);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

void unregister_disp_context(uint32_t tab_id) {
    {
        auto& r = disp_contexts();
        std::lock_guard lock(r.mutex);
        r.map.erase(tab_id);
    }
    auto& r = desired_size();
    std::lock_guard lock(r.mutex);
    r.map.erase(tab_id);
}

void register_cliprdr_context(freerdp* instance, CliprdrClientContext* context) {
    auto& r = cliprdr_contexts();
    std::lock_guard lock(r.mutex);
    r.map[instance] = context;
}

std::optional<CliprdrClientContext*> get_cliprdr_context_for_instance(freerdp* instance) {
    auto& r = cliprdr_contexts();
    std::lock_guard lock(r.mutex);
    auto it = r.map.find(instance);
    if (it == r.map.end())
        return std::nullopt;
    return it->second;
}

void remove_cliprdr_context_for_instance(freerdp* instance) {
    auto& r = cliprdr_contexts();
    std::lock_guard lock(r.mutex);
    r.map.erase(instance);
}

void unregister_cliprdr_context(uint32_t tab_id) {
    auto& instances = instance_map();
    std::lock_guard lock(instances.mutex); // the instance registry before the clipboard contexts
    auto it = instances.map.find(tab_id);
    if (it == instances.map.end())
        return;
    auto& clips = cliprdr_contexts();
    std::lock_guard inner(clips.mutex);
    clips.map.erase(it->second);
}

void disp_connected(rdpContext* context, DispClientContext* disp) noexcept {
    try {
        if (!context || !disp)
            return;
        freerdp* instance = ffi_context_get_instance(context);
        std::optional<uint32_t> tab;
        {
            // The channel can connect before freerdp_connect returns: such a context waits for the session's
            // registration. The lookup and the store happen under this one lock (taken before the instance
            // registry's), and register_instance looks here only after it has inserted the instance, so
            // either side finds the other.
            auto& r = early_disp_contexts();
            std::lock_guard lock(r.mutex);
            tab = get_tab_id_for_instance(instance);
            if (!tab) {
                r.map[instance] = disp;
                return;
            }
        }
        attach_disp_context(*tab, disp);
    } catch (...) {
    }
}

} // namespace rdp
