#include "rdp/connection_settings.h"

// The settings' keys and accessors, and none of their fields: the one FreeRDP header the engine reads.
#include <freerdp/settings.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <fmt/format.h>
#include <mutex>
#include <openssl/crypto.h>
#include <thread>

#include "ascii.h"
#include "log.h"
#include "rdp/access_token.h"
#include "rdp/channels.h"
#include "rdp/engine_state.h"
#include "rdp/session_context.h"
#include "rdp/session_sink.h"
#include "rdp/sound_output.h"
#include "text.h"

namespace rdp {

// The match is exact, so unknown text, an empty string and other spellings such as "nla" all give
// Auto.
SecurityMode security_mode_from_text(const std::string& text) {
    if (text == "RDP")
        return SecurityMode::Rdp;
    if (text == "TLS")
        return SecurityMode::Tls;
    if (text == "NLA")
        return SecurityMode::Nla;
    if (text == "AAD")
        return SecurityMode::Aad;
    return SecurityMode::Auto;
}

namespace {

// The characters with Unicode's White_Space property. The zero-width space U+200B lies just past
// the 2000 to 200A range and does not count.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `i`; its length in `len` (1 for bytes that are not valid UTF-8).
char32_t decode_at(const std::string& s, size_t i, size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the string counts as
    // invalid instead of being read past the end.
    auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
    if (b < 0x80) {
        len = 1;
        return b;
    }
    // For example, C2 A0 gives 0x02 << 6 | 0x20 = 0xA0, the no-break space, which a bytewise trim
    // would miss.
    if ((b & 0xE0) == 0xC0 && cont(1)) {
        len = 2;
        return char32_t(b & 0x1F) << 6 | (s[i + 1] & 0x3F);
    }
    if ((b & 0xF0) == 0xE0 && cont(1) && cont(2)) {
        len = 3;
        return char32_t(b & 0x0F) << 12 | char32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
    }
    if ((b & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
        len = 4;
        return char32_t(b & 0x07) << 18 | char32_t(s[i + 1] & 0x3F) << 12 | char32_t(s[i + 2] & 0x3F) << 6 |
               (s[i + 3] & 0x3F);
    }
    // An invalid byte counts as one replacement character. That is no space, so trimming stops
    // there and keeps the byte.
    len = 1;
    return 0xFFFD;
}

std::optional<uint16_t> parse_port(const std::string& port) {
    // Read as 32 bits, so that 70000 is seen to be out of range; in 16 bits it would wrap to 4464.
    auto v = text::parse_decimal<uint32_t>(port);
    if (!v || *v < 1 || *v > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(*v);
}

} // namespace

std::string trim_unicode_space(const std::string& text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t len = 1;
        if (!is_unicode_space(decode_at(text, begin, len)))
            break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last sequence.
        size_t start = end - 1;
        // A UTF-8 sequence has at most four bytes, so this goes back over no more than three
        // continuation bytes. For "a" followed by E2 80 83 (U+2003), `end` is 4 and `start` goes
        // from 3 to 1; the three bytes decode as a space and `end` becomes 1.
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
            --start;
        size_t len = 1;
        const char32_t c = decode_at(text, start, len);
        // If the decoded length does not reach `end` exactly, the last bytes are not one whole
        // character, and nothing more is trimmed.
        if (start + len != end || !is_unicode_space(c))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::variant<HostPort, std::string> parse_address_and_port(const std::string& address, const std::string& port) {
    const std::string addr = trim_unicode_space(address);
    if (addr.empty())
        return std::string("Server address is required");
    const std::string port_text = trim_unicode_space(port);
    // The standard RDP port, used when neither the port field nor the address names one.
    uint16_t value = 3389;
    // The field is checked even if the address brings its own port, so a bad value here is
    // reported in either case.
    if (!port_text.empty()) {
        auto parsed = parse_port(port_text);
        if (!parsed)
            return std::string("Port must be a whole number between 1 and 65535");
        value = *parsed;
    }
    const size_t colon = addr.find(':');
    if (colon == std::string::npos)
        return HostPort{addr, value};
    // A port in the address wins over the field: "host:3390" with 3389 in the field gives "host"
    // and 3390.
    auto inline_port = parse_port(addr.substr(colon + 1));
    if (!inline_port)
        return std::string("Inline port must be a whole number between 1 and 65535");
    return HostPort{addr.substr(0, colon), *inline_port};
}

UserDomain split_user_domain(const std::string& user_text) {
    const std::string user = trim_unicode_space(user_text);
    const size_t slash = user.find('\\');
    if (slash == std::string::npos)
        return {"", user};
    return {user.substr(0, slash), user.substr(slash + 1)};
}

// Colour depth, performance flags and desktop composition. pre_connect also turns single flag bits
// into settings: 0x85 is 0x80 + 0x04 + 0x01, so index 2 has font smoothing but no wallpaper or
// menu animations. Index 1 and any unknown index take the default row.
QualitySettings quality_settings(uint32_t index) {
    switch (index) {
    case 0:
        return {16, 0x2F, false};
    case 2:
        return {32, 0x85, false};
    case 3:
        return {32, 0x180, true};
    default:
        return {32, 0x0F, false};
    }
}

SecurityProtocols security_protocols(SecurityMode mode) {
    switch (mode) {
    case SecurityMode::Rdp:
        return {false, false, true};
    case SecurityMode::Tls:
        return {true, false, false};
    case SecurityMode::Nla:
        return {false, true, false};
    case SecurityMode::Aad:
    case SecurityMode::Auto:
        break;
    }
    // Standard RDP security has no certificate to pin: only the user's explicit choice allows it. The
    // Entra ID sign-in rides on TLS, and without it the stored user name and password would go out over
    // the legacy protocol unasked.
    return {true, true, false};
}

void apply_security_mode(rdpSettings* settings, SecurityMode mode) {
    // The three switches are written for each mode, the refused ones as false, so FreeRDP's own
    // defaults have no say in them.
    const SecurityProtocols allowed = security_protocols(mode);
    (void)freerdp_settings_set_bool(settings, FreeRDP_TlsSecurity, allowed.tls);
    (void)freerdp_settings_set_bool(settings, FreeRDP_NlaSecurity, allowed.nla);
    (void)freerdp_settings_set_bool(settings, FreeRDP_RdpSecurity, allowed.rdp);
    if (mode == SecurityMode::Aad)
        (void)freerdp_settings_set_bool(settings, FreeRDP_AadSecurity, TRUE);
}

// Returns an empty string on success and otherwise a message. The input is checked in full before
// the first setting is written, so refused input leaves the settings as they were.
std::string RdpClient::set_credentials(const std::string& address, const std::string& port, const std::string& user,
                                       const std::string& password, SecurityMode mode) {
    rdpSettings* settings = ffi_get_settings(instance_);
    if (!settings)
        return "Failed to access RDP settings";
    auto parsed = parse_address_and_port(address, port);
    if (auto* error = std::get_if<std::string>(&parsed))
        return *error;
    const auto& host_port = std::get<HostPort>(parsed);
    const UserDomain user_domain = split_user_domain(user);
    std::string secret = trim_unicode_space(password);
    // Wipes this trimmed copy of the password on each way out from here on, including the early
    // returns below. OPENSSL_cleanse is used because a compiler may drop a plain memset on memory
    // that is about to be freed.
    struct Cleanse {
        std::string& s;
        ~Cleanse() { OPENSSL_cleanse(s.data(), s.size()); }
    } cleanse{secret};

    for (const std::string* text : std::initializer_list<const std::string*>{&host_port.host, &user_domain.user, &secret, &user_domain.domain}) {
        // The limit is in bytes and applies to each field separately, after trimming and
        // splitting.
        if (text->size() > 4096)
            return "Input exceeds the maximum allowed length";
        // The settings take C strings, which end at the first null byte: anything after it would
        // be dropped without notice.
        if (text->find('\0') != std::string::npos)
            return "Input contains invalid null bytes";
    }
    (void)freerdp_settings_set_string(settings, FreeRDP_ServerHostname, host_port.host.c_str());
    (void)freerdp_settings_set_uint32(settings, FreeRDP_ServerPort, host_port.port);
    (void)freerdp_settings_set_string(settings, FreeRDP_Username, user_domain.user.c_str());
    (void)freerdp_settings_set_string(settings, FreeRDP_Domain, user_domain.domain.c_str());
    (void)freerdp_settings_set_string(settings, FreeRDP_Password, secret.c_str());
    apply_security_mode(settings, mode);
    // Only this mode signs in with an access token, so only it needs the callback that fetches
    // one.
    if (mode == SecurityMode::Aad) {
        ffi_register_aad_callback(instance_);
        ffi_set_access_token_cb(get_access_token_cb);
    }
    return {};
}

// Both choices are read back later: read_channel_settings uses them to pick the channels, and
// pre_connect switches device redirection on or off with the sound.
void RdpClient::set_redirection_settings(bool clipboard, bool audio) {
    rdpSettings* settings = ffi_get_settings(instance_);
    if (!settings)
        return;
    if (clipboard) {
        (void)freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, TRUE);
        ffi_add_cliprdr_channel(settings);
    } else {
        (void)freerdp_settings_set_bool(settings, FreeRDP_RedirectClipboard, FALSE);
    }
    (void)freerdp_settings_set_bool(settings, FreeRDP_AudioPlayback, audio);
    (void)freerdp_settings_set_bool(settings, FreeRDP_RemoteConsoleAudio, FALSE);
    (void)freerdp_settings_set_bool(settings, FreeRDP_AudioCapture, FALSE);
    if (audio) {
        // FreeRDP's pulse output fails the whole connection when no sound server answers: the session
        // then takes the server's sound and drops it.
        const bool reachable = sound_server_reachable();
        if (!reachable)
            LOG_WARN(targets::rdp_ffi, "No sound server could be reached: this session plays no sound");
        ffi_add_rdpsnd_channel(settings, reachable ? "pulse" : "fake");
    }
}

// The first of these settings is what read_channel_settings later reports as `display_control`. An
// empty string means success.
std::string RdpClient::set_display_control() {
    rdpSettings* settings = ffi_get_settings(instance_);
    if (!settings)
        return "Failed to access RDP settings";
    (void)freerdp_settings_set_bool(settings, FreeRDP_SupportDisplayControl, TRUE);
    (void)freerdp_settings_set_bool(settings, FreeRDP_DynamicResolutionUpdate, TRUE);
    return {};
}

std::string RdpClient::get_last_error_message() const {
    return error_text_for_code(ffi_get_last_error(ffi_get_context(instance_)));
}

namespace {
// The fast-path reassembly size FreeRDP's shadow server asks of a client before it sends NSCodec.
constexpr uint32_t kNsCodecRequestSize = 0x3F0000;

// Null for a context that no session owns, so callers have to test the result.
SessionContext* session_of(rdpContext* context) {
    return static_cast<SessionContext*>(ffi_context_get_user(context));
}
} // namespace

int pre_connect(freerdp* instance) noexcept {
    try {
        rdpSettings* s = ffi_get_settings(instance);
        if (!s)
            return FALSE;
        auto* session = session_of(ffi_get_context(instance));
        // freerdp_connect forgets an abort asked for before it began: a tab closed that early ends here.
        if (session && session->stop && session->stop->stopped())
            return FALSE;
        // A context that no session owns asks for what the engine asks by default.
        const EngineState* engine = session ? session->engine.get() : nullptr;
        const uint32_t req_w = engine ? engine->REQUESTED_DESKTOP_WIDTH.load() : 1920;
        const uint32_t req_h = engine ? engine->REQUESTED_DESKTOP_HEIGHT.load() : 1080;
        const uint32_t width = req_w >= 641 ? req_w : 640;
        const uint32_t height = req_h >= 481 ? req_h : 480;
        const QualitySettings q = quality_settings(engine ? engine->REQUESTED_QUALITY.load() : 1);
        (void)freerdp_settings_set_bool(s, FreeRDP_SoftwareGdi, TRUE);
        (void)freerdp_settings_set_uint32(s, FreeRDP_DesktopWidth, width);
        (void)freerdp_settings_set_uint32(s, FreeRDP_DesktopHeight, height);
        for (auto key : {FreeRDP_SupportGraphicsPipeline, FreeRDP_SupportDynamicChannels, FreeRDP_GfxH264,
                         FreeRDP_GfxAVC444, FreeRDP_GfxAVC444v2, FreeRDP_GfxProgressive, FreeRDP_GfxSmallCache,
                         FreeRDP_RemoteFxCodec, FreeRDP_NSCodec, FreeRDP_SurfaceCommandsEnabled,
                         FreeRDP_FastPathOutput, FreeRDP_FrameMarkerCommandEnabled, FreeRDP_BitmapCacheEnabled})
            (void)freerdp_settings_set_bool(s, key, TRUE);
        (void)freerdp_settings_set_uint32(s, FreeRDP_OffscreenSupportLevel, 1);
        // FreeRDP's codecs otherwise keep a pool of one thread per processor each, for every session.
        (void)freerdp_settings_set_uint32(s, FreeRDP_ThreadingFlags, THREADING_FLAGS_DISABLE_THREADS);
        // The whole-screen NSCodec updates of FreeRDP's own server come in one piece of up to this size; it
        // sends NSCodec only to a client that takes them.
        if (freerdp_settings_get_uint32(s, FreeRDP_MultifragMaxRequestSize) < kNsCodecRequestSize)
            (void)freerdp_settings_set_uint32(s, FreeRDP_MultifragMaxRequestSize, kNsCodecRequestSize);
        (void)freerdp_settings_set_uint32(s, FreeRDP_FrameAcknowledge, 2);
        // On: FreeRDP's own server sends auto-detect requests on the message channel whatever the client
        // says, and a client that did not ask for that channel fails the connection on the first one.
        (void)freerdp_settings_set_bool(s, FreeRDP_NetworkAutoDetect, TRUE);
        (void)freerdp_settings_set_bool(s, FreeRDP_SupportHeartbeatPdu, FALSE);
        (void)freerdp_settings_set_bool(s, FreeRDP_SupportMultitransport, FALSE);
        (void)freerdp_settings_set_bool(s, FreeRDP_DeviceRedirection,
                                        freerdp_settings_get_bool(s, FreeRDP_AudioPlayback));
        (void)freerdp_settings_set_uint32(s, FreeRDP_ConnectionType, CONNECTION_TYPE_LAN);
        (void)freerdp_settings_set_uint32(s, FreeRDP_ColorDepth, q.color_depth);
        (void)freerdp_settings_set_uint32(s, FreeRDP_PerformanceFlags, q.performance_flags);
        (void)freerdp_settings_set_bool(s, FreeRDP_DisableWallpaper, (q.performance_flags & 0x01) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_DisableFullWindowDrag, (q.performance_flags & 0x02) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_DisableMenuAnims, (q.performance_flags & 0x04) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_DisableThemes, (q.performance_flags & 0x08) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_DisableCursorShadow, (q.performance_flags & 0x20) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_AllowFontSmoothing, (q.performance_flags & 0x80) != 0);
        (void)freerdp_settings_set_bool(s, FreeRDP_AllowDesktopComposition, q.desktop_composition);
        // Which protocols may be negotiated was settled by the connection's security mode (set_credentials).
        (void)freerdp_settings_set_bool(s, FreeRDP_NegotiateSecurityLayer, TRUE);
        // Our trust store decides every certificate: FreeRDP's own known-hosts files and banners stay off.
        (void)freerdp_settings_set_bool(s, FreeRDP_ExternalCertificateManagement, TRUE);

        const bool clipboard = freerdp_settings_get_bool(s, FreeRDP_RedirectClipboard);
        const bool display_control = freerdp_settings_get_bool(s, FreeRDP_SupportDisplayControl);
        LOG_INFO(targets::rdp_ffi,
                 "pre_connect: dynamic-resize(SupportDisplayControl)={}, clipboard={}, initial desktop {}x{}",
                 display_control, clipboard, width, height);
        // Each channel's connection and disconnection reaches its row of the channel table.
        ffi_set_channel_event_cb(channel_event);
        ffi_subscribe_channel_connected(ffi_get_context(instance));
        ffi_set_load_channels_cb(instance, load_channels);
        return TRUE;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in pre_connect callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in pre_connect callback: {}", "unknown failure");
    }
    return FALSE;
}

ChannelSettings read_channel_settings(rdpSettings* settings) {
    if (!settings)
        return {};
    // The values fill ChannelSettings by position. All five are bools, so a changed order would
    // still compile and switch the wrong channels; keep it the same as in the struct.
    return {freerdp_settings_get_bool(settings, FreeRDP_DeviceRedirection) != 0,
            freerdp_settings_get_bool(settings, FreeRDP_RedirectClipboard) != 0,
            freerdp_settings_get_bool(settings, FreeRDP_AudioPlayback) != 0,
            freerdp_settings_get_bool(settings, FreeRDP_SupportDisplayControl) != 0,
            freerdp_settings_get_bool(settings, FreeRDP_SupportGraphicsPipeline) != 0};
}

int load_channels(freerdp* instance) noexcept {
    try {
        // With null settings each optional channel is off, but a row without a `wanted` setting,
        // such as the dynamic-channel transport, is still on.
        const int count = load_bundled_channels(ffi_get_context(instance),
                                                read_channel_settings(ffi_get_settings(instance)));
        LOG_INFO(targets::rdp_ffi, "load_channels: {} bundled channel(s) loaded into fresh rdpChannels", count);
        // The count is only logged: a channel that did not load does not fail the connection. Only
        // an exception does.
        return TRUE;
    } catch (const std::exception& e) {
        LOG_ERROR(targets::rdp_ffi, "Panic in load_channels callback: {}", e.what());
    } catch (...) {
        LOG_ERROR(targets::rdp_ffi, "Panic in load_channels callback: {}", "unknown failure");
    }
    return FALSE;
}

namespace {
// The certificate fields are bytes the server chose: read as text, each invalid sequence becoming U+FFFD.
std::string to_text(const char* text) {
    return text ? text::utf8_lossy(text) : std::string();
}

// While the user weighs a certificate, the server may go away: the question then ends at once, as it does
// when the tab is closed, rather than stay up for a connection that no longer exists.
class ServerGoneWatch {
  public:
    ServerGoneWatch(rdpContext* context, const StopFlag& tab_stop)
        : ended_(std::make_shared<StopSignal>()), tab_closed_(tab_stop, [ended = ended_] { ended->stop(); }),
          watcher_([this, context] {
              std::unique_lock lock(mutex_);
              while (!done_) {
                  if (ffi_peer_closed(context)) {
                      gone_ = true;
                      lock.unlock();
                      ended_->stop();
                      return;
                  }
                  wake_.wait_for(lock, std::chrono::milliseconds(200));
              }
          }) {}
    ~ServerGoneWatch() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    ServerGoneWatch(const ServerGoneWatch&) = delete;
    ServerGoneWatch& operator=(const ServerGoneWatch&) = delete;

    // Set when the tab closes or the server goes away.
    const StopFlag& ended() const { return ended_; }
    bool server_gone() {
        std::lock_guard lock(mutex_);
        return gone_;
    }

  private:
    StopFlag ended_;
    StopSignal::Registration tab_closed_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool gone_ = false;
    std::thread watcher_; // last: it starts once the rest is made
};
} // namespace

uint32_t verify_certificate_cb(rdpContext* context, const char* host, uint16_t port, const char* subject,
                               const char* issuer, const char* fingerprint) noexcept {
    try {
        auto* session = session_of(context);
        // Only a session's sink can judge a certificate: anything else is refused.
        if (!session || !session->sink)
            return 0;
        // The user may take their time over the question (and the trust store may be busy with another
        // session's): that is no lack of progress of the connection.
        DeadlinePause pause(session->deadline);
        CertificateQuestion question{to_text(host), port, to_text(fingerprint), to_text(subject),
                                     to_text(issuer)};
        ServerGoneWatch watch(context, session->stop);
        CertificateAnswer answer = session->sink->ask_certificate(session->tab_id, question, watch.ended());
        if (watch.server_gone()) {
            LOG_WARN(targets::rdp_ffi,
                     "Tab {}: the server closed the connection while its certificate was asked about",
                     session->tab_id);
            session->set_rejection(kServerGoneDuringCertificateText);
            return 0;
        }
        if (!answer.rejection.empty())
            session->set_rejection(std::move(answer.rejection));
        return answer.answer;
    } catch (...) {
        return 0;
    }
}

} // namespace rdp
