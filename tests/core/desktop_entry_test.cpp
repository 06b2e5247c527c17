// The desktop entry and icon in a temporary data home; entries are read back by GLib's own parser.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>

#include "branding/desktop_entry.h"
#include "log.h"
#include "support/temp_home.h"

#undef signals
#include <gio/gdesktopappinfo.h>
#include <glib.h>

namespace {

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Collects log lines for as long as it lives. The sink holds a pointer to this object, so the
// destructor installs an empty one before the members go away, and the mutex covers lines logged
// from another thread.
struct Captured {
    std::mutex mutex;
    std::vector<std::string> lines;
    Captured() {
        logging::init_with(*logging::Filter::parse("debug"), false, [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~Captured() { logging::init_with(logging::Filter::nothing(), false, nullptr); }
    // Returns the number of lines since the last call and forgets them, so each step of a test can
    // be counted on its own.
    size_t take() {
        std::lock_guard lock(mutex);
        const size_t n = lines.size();
        lines.clear();
        return n;
    }
};

std::filesystem::path entry_file(const TempHome& home) {
    return home.path() / "data" / "applications" / "com.norvak.NorvakRDP.desktop";
}
std::filesystem::path icon_file(const TempHome& home) {
    return home.path() / "data" / "icons" / "hicolor" / "256x256" / "apps" / "com.norvak.NorvakRDP.png";
}

// GLib's view of an entry: the program path of its Exec line, or why it could not be read.
std::string glib_program(const std::filesystem::path& entry) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
    if (!info)
        return "<GLib rejected the entry>";
    // The returned string belongs to `info`, so it has to be parsed and copied before the unref
    // below.
    const char* exec = g_app_info_get_commandline(G_APP_INFO(info));
    std::string out = "<no Exec>";
    gchar** argv = nullptr;
    gint argc = 0;
    if (exec && g_shell_parse_argv(exec, &argc, &argv, nullptr)) {
        // GLib returns the command line with its field codes unexpanded, so a good entry splits
        // into exactly the program and a literal %u. A path that was quoted wrongly would split
        // into more words. The assignment copies argv[0], which the next line frees.
        out = argc == 2 && std::string(argv[1]) == "%u" ? argv[0] : "<unexpected arguments>";
        g_strfreev(argv);
    }
    g_object_unref(info);
    return out;
}

} // namespace

TEST(DesktopEntry, PlainPathIsWrittenAsItIs) {
    TempHome home;
    // The expected text is eight lines long, a count the read-back test further down uses as well.
    EXPECT_EQ(branding::desktop_entry_text("/opt/NorvakRDP/NorvakRDP.AppImage"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=NorvakRDP\n"
              "Exec=/opt/NorvakRDP/NorvakRDP.AppImage %u\n"
              "Icon=com.norvak.NorvakRDP\n"
              "StartupWMClass=com.norvak.NorvakRDP\n"
              "Categories=Network;RemoteAccess;\n"
              "Terminal=false\n");
}

TEST(DesktopEntry, ExecProgramQuotesOnlyWhatNeedsIt) {
    TempHome home;
    // Two layers of escaping meet here. Inside double quotes the Exec syntax puts a backslash
    // before $, ` and ", and the desktop file's string syntax then doubles that backslash, so $x
    // is stored as \\$x with two backslashes. A newline becomes the two characters \n, which keeps
    // "Type=Evil" from starting a line of its own.
    const struct {
        const char* path;
        const char* exec;
    } cases[] = {
        {"/usr/bin/NorvakRDP", "/usr/bin/NorvakRDP"},
        {"/opt/Norvak RDP/run", "\"/opt/Norvak RDP/run\""},
        {"/a/$x`y`\"z\"", "\"/a/\\\\$x\\\\`y\\\\`\\\\\"z\\\\\"\""},
        {"/a/b\nType=Evil", "\"/a/b\\nType=Evil\""},
        // A field code opens with %, so the sign is doubled; GLib's own loader does not undo that
        // when it checks the program exists, so such a path is left out of the read-back test below.
        {"/a/100%", "/a/100%%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(branding::exec_program(c.path), c.exec) << c.path;
}

TEST(DesktopEntry, ProgramPathReplacesInvalidBytes) {
    TempHome home;
    // The lone 0xff is one invalid byte and becomes U+FFFD, the three bytes ef bf bd. The last
    // path is valid UTF-8 and must come through unchanged.
    const struct {
        std::string appimage;
        std::string path;
    } cases[] = {
        {"/opt/a\xff/b", "/opt/a\xef\xbf\xbd/b"},
        // A cut-short sequence is one invalid sequence, so one replacement character.
        {"/opt/a\xe2\x82/b", "/opt/a\xef\xbf\xbd/b"},
        {"/opt/a\xf0\x9f\x98/b", "/opt/a\xef\xbf\xbd/b"},
        {"/opt/\xc3\xa9t\xc3\xa9", "/opt/\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        ScopedEnv appimage("APPIMAGE", c.appimage);
        EXPECT_EQ(branding::program_path(), c.path) << c.appimage;
    }
}

TEST(DesktopEntry, AwkwardPathsReadBackExactlyThroughGLib) {
    const std::string names[] = {
        "Norvak RDP",         "it's \"quoted\"", "cost $HOME", "back\\slash `tick`",
        "semi;colon & pipe|", "line\nbreak",     "tab\there",
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        TempHome home;
        // GLib accepts an entry only when its program exists and can be run.
        const auto dir = home.path() / "apps" / name;
        std::filesystem::create_directories(dir);
        // The name is used for the directory and for the program, so its special characters appear
        // both in the middle and at the end of the path.
        const auto program = dir / name;
        std::ofstream(program) << "#!/bin/sh\n";
        // This adds the execute permission that GLib looks for.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        ScopedEnv appimage("APPIMAGE", program.string());
        branding::ensure_desktop_entry();
        const std::string text = read_all(entry_file(home));
        // One line per key, whatever the path holds.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 8);
        // The complete round trip: escaping by the branding code and parsing by GLib must give
        // back the same bytes.
        EXPECT_EQ(glib_program(entry_file(home)), program.string());
    }
}

TEST(DesktopEntry, InstallsOnceAndRepairs) {
    TempHome home;
    Captured log;
    ScopedEnv appimage("APPIMAGE", std::string("/opt/a/NorvakRDP"));
    branding::ensure_desktop_entry();
    // A first run logs two lines while installing both the icon and the entry. The later counts
    // build on this: none when both files are already right, and one when only the program path
    // has changed.
    EXPECT_EQ(log.take(), 2u);
    EXPECT_EQ(read_all(icon_file(home)), std::string(branding::icon_png()));
    EXPECT_EQ(read_all(entry_file(home)), branding::desktop_entry_text("/opt/a/NorvakRDP"));

    branding::ensure_desktop_entry();
    EXPECT_EQ(log.take(), 0u);

    {
        ScopedEnv moved("APPIMAGE", std::string("/opt/b/NorvakRDP"));
        branding::ensure_desktop_entry();
        EXPECT_EQ(log.take(), 1u);
        EXPECT_NE(read_all(entry_file(home)).find("Exec=/opt/b/NorvakRDP %u\n"), std::string::npos);
    }

    // The file exists but has the wrong content, so a check for existence alone would leave it
    // broken.
    std::ofstream(icon_file(home), std::ios::trunc) << "scribbled";
    branding::ensure_desktop_entry();
    EXPECT_EQ(read_all(icon_file(home)), std::string(branding::icon_png()));
}

TEST(DesktopEntry, UnwritableIconStopsBeforeTheEntry) {
    TempHome home;
    Captured log;
    // Creates the path down to 256x256 but not its "apps" directory, because the next line puts a
    // plain file under that name and so makes the icon impossible to write.
    std::filesystem::create_directories(icon_file(home).parent_path().parent_path());
    std::ofstream(icon_file(home).parent_path()) << "a file where the directory belongs";
    branding::ensure_desktop_entry();
    // The icon is written first, and its failure ends the run, so no entry is left pointing at an
    // icon that was never installed.
    EXPECT_FALSE(std::filesystem::exists(entry_file(home)));
    // The lines are read in place here, so the test takes the lock itself. Calling take() while
    // holding it would lock the same mutex twice.
    std::lock_guard lock(log.mutex);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Could not install .desktop entry / icon: "), std::string::npos);
}

TEST(DesktopEntry, IconDecodesTo256Square) {
    TempHome home;
    auto icon = branding::icon_rgba();
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 256);
    EXPECT_EQ(icon->height, 256);
    // 256 × 256 pixels of 4 bytes each. The alpha of pixel (x, y) is at (y * 256 + x) * 4 + 3, so
    // index 3 below is the top left corner and the other one is x = 20 in row 128.
    EXPECT_EQ(icon->rgba.size(), 262144u);
    EXPECT_EQ(icon->rgba[3], 0);                          // a transparent corner
    EXPECT_EQ(icon->rgba[(128 * 256 + 20) * 4 + 3], 255); // the opaque body
}
