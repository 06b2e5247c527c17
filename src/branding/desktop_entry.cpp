// Keeps the desktop entry and the icon in the user's data home equal to what this program would write.
#include "branding/desktop_entry.h"

#include <QImage>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "log.h"
#include "paths.h"
#include "text.h"

namespace branding {

extern const uint8_t kIconPng[];
extern const size_t kIconPngSize;

namespace {

// Characters after which a desktop entry's Exec argument must be quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";

std::optional<std::string> read_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

// Creates the directory and writes the file (created or truncated). The error text on failure.
std::optional<std::string> write_file(const std::filesystem::path& path, std::string_view content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec)
        return ec.message();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::string(std::strerror(errno));
    const char* data = content.data();
    size_t left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string error = std::strerror(errno);
            ::close(fd);
            return error;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
        return std::string(std::strerror(errno));
    return std::nullopt;
}

// Writes `content` unless the file already holds exactly that; `written` tells which. The error text
// on failure.
std::optional<std::string> refresh(const std::filesystem::path& path, std::string_view content,
                                   bool& written) {
    written = false;
    if (auto current = read_file(path); current && *current == content)
        return std::nullopt;
    if (auto error = write_file(path, content))
        return error;
    written = true;
    return std::nullopt;
}

} // namespace

std::string program_path() {
    if (const char* appimage = std::getenv("APPIMAGE"))
        return text::utf8_lossy(appimage);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !exe.empty())
        return text::utf8_lossy(exe.native());
    return "NorvakRDP";
}

std::string exec_program(std::string_view path) {
    bool plain = true;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || kReserved.find(static_cast<char>(c)) != std::string_view::npos)
            plain = false;
    std::string argument;
    if (plain) {
        argument = path;
    } else {
        // Inside double quotes the Exec rules escape ", `, $ and \ with a backslash.
        argument = "\"";
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }
    // Then the rules of every string value: backslash, line breaks and tabs as escapes, so no byte of
    // the path can end the line and start a key of its own; and % is doubled, as it opens a field code.
    std::string out;
    out.reserve(argument.size() + 8);
    for (char c : argument) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '%':
            out += "%%";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string desktop_entry_text(std::string_view path) {
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=NorvakRDP\n";
    text += "Exec=" + exec_program(path) + " %u\n";
    text += std::string("Icon=") + kAppId + "\n";
    text += std::string("StartupWMClass=") + kAppId + "\n";
    text += "Categories=Network;RemoteAccess;\n";
    text += "Terminal=false\n";
    return text;
}

std::string_view icon_png() {
    return {reinterpret_cast<const char*>(kIconPng), kIconPngSize};
}

std::optional<IconPixels> icon_rgba() {
    QImage image;
    if (!image.loadFromData(kIconPng, static_cast<int>(kIconPngSize), "PNG"))
        return std::nullopt;
    image = image.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    IconPixels out;
    out.width = image.width();
    out.height = image.height();
    const size_t row = size_t(out.width) * 4;
    out.rgba.resize(row * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.rgba.data() + row * size_t(y), image.constScanLine(y), row);
    return out;
}

void ensure_desktop_entry() {
    auto fail = [](const std::string& error) {
        LOG_DEBUG(targets::branding, "Could not install .desktop entry / icon: {}", error);
    };
    if (!paths::home_dir()) {
        fail("no home directory");
        return;
    }
    auto data_home = paths::data_home();
    if (!data_home) {
        fail("no home directory");
        return;
    }
    const std::string name(kAppId);
    bool written = false;
    const auto icon = *data_home / "icons" / "hicolor" / "256x256" / "apps" / (name + ".png");
    if (auto error = refresh(icon, icon_png(), written)) {
        fail(*error);
        return;
    }
    if (written)
        LOG_DEBUG(targets::branding, "Installed window icon to {}", icon.string());
    const auto entry = *data_home / "applications" / (name + ".desktop");
    if (auto error = refresh(entry, desktop_entry_text(program_path()), written)) {
        fail(*error);
        return;
    }
    if (written)
        LOG_DEBUG(targets::branding, "Installed .desktop entry to {}", entry.string());
}

} // namespace branding
