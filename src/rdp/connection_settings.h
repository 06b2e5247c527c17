// A connection's values turned into FreeRDP settings, and FreeRDP's connect-time hooks.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "adapter.h"
#include "rdp/channels.h"
#include "rdp/session_errors.h"

namespace rdp {

enum class SecurityMode : uint8_t { Auto = 0, Rdp = 1, Tls = 2, Nla = 3, Aad = 4 };
SecurityMode security_mode_from_text(const std::string& text);

struct HostPort {
    std::string host;
    uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};
// The host and port, or the user-facing error text.
std::variant<HostPort, std::string> parse_address_and_port(const std::string& address, const std::string& port);

// Strips Unicode white space from both ends of UTF-8 text.
std::string trim_unicode_space(const std::string& text);

struct UserDomain {
    std::string domain;
    std::string user;
    bool operator==(const UserDomain&) const = default;
};
// "DOMAIN\user" → (DOMAIN, user); without a backslash the domain is empty. Trims white space first.
UserDomain split_user_domain(const std::string& user_text);

// The security protocols a connection may negotiate.
struct SecurityProtocols {
    bool tls;
    bool nla;
    bool rdp; // standard RDP security
    bool operator==(const SecurityProtocols&) const = default;
};
SecurityProtocols security_protocols(SecurityMode mode);
// Writes the mode's protocols (and, for AAD, Entra ID authentication) into the settings.
void apply_security_mode(rdpSettings* settings, SecurityMode mode);

struct QualitySettings {
    uint32_t color_depth;
    uint32_t performance_flags;
    bool desktop_composition;
    bool operator==(const QualitySettings&) const = default;
};
QualitySettings quality_settings(uint32_t index);

// The engine's handle of one FreeRDP instance (the session thread creates and frees the instance).
class RdpClient {
  public:
    explicit RdpClient(freerdp* instance) : instance_(instance) {}
    freerdp* instance() const { return instance_; }

    // An empty text on success.
    [[nodiscard]] std::string set_credentials(const std::string& address, const std::string& port,
                                              const std::string& user, const std::string& password,
                                              SecurityMode mode);
    void set_redirection_settings(bool clipboard, bool audio);
    // The desktop follows the view's size (the display-control channel). An empty text on success.
    [[nodiscard]] std::string set_display_control();
    std::string get_last_error_message() const;

  private:
    freerdp* instance_;
};

// What the connection's settings ask of its channels (all off without settings).
ChannelSettings read_channel_settings(rdpSettings* settings);

// FreeRDP hooks: they answer 1 (go on) or 0 (fail the connection).
int pre_connect(freerdp* instance) noexcept;
int load_channels(freerdp* instance) noexcept;
uint32_t verify_certificate_cb(rdpContext* context, const char* host, uint16_t port, const char* subject,
                               const char* issuer, const char* fingerprint) noexcept;

} // namespace rdp
