// The desktop entry and icon in the XDG data home, and the built-in icon's pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace branding {

inline constexpr const char* kAppId = "com.norvak.NorvakRDP";

// Installs or refreshes the entry and the icon; failures are logged at DEBUG and never stop start-up.
void ensure_desktop_entry();

// APPIMAGE when set (also when empty), else the running executable, else "NorvakRDP"; as UTF-8.
std::string program_path();
// The program path as the first word of an Exec line: unchanged when plain, else quoted and escaped
// so that desktop shells read back exactly this path.
std::string exec_program(std::string_view path);
// The whole entry text for a program path.
std::string desktop_entry_text(std::string_view path);

// The built-in PNG.
std::string_view icon_png();

struct IconPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // rows top to bottom, width * 4 bytes each
};
// The built-in icon decoded; none when it cannot be decoded.
std::optional<IconPixels> icon_rgba();

} // namespace branding
