// The process modes and start-up failures of the real executable.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/startup.h"
#include "support/process.h"
#include "support/temp_home.h"

using startup::Mode;

// An exact version flag wins wherever it stands, even in the place of the sign-in address:
// "--mfa-auth -V" gives Version. A sign-in child needs exactly one argument after --mfa-auth, so
// none or two fall back to Application, as does an unknown flag.
TEST(Startup, ModeTable) {
    const struct {
        std::vector<std::string> args;
        Mode mode;
    } cases[] = {
        {{"NorvakRDP"}, Mode::Application},
        {{"NorvakRDP", "--version"}, Mode::Version},
        {{"NorvakRDP", "-V"}, Mode::Version},
        {{"NorvakRDP", "--mfa-auth", "-V"}, Mode::Version},
        {{"NorvakRDP", "x", "y", "--version"}, Mode::Version},
        {{"--version"}, Mode::Version}, // the program name counts too
        {{"NorvakRDP", "--mfa-auth", "https://login/authorize"}, Mode::SignInChild},
        {{"NorvakRDP", "--mfa-auth"}, Mode::Application},
        {{"NorvakRDP", "--mfa-auth", "a", "b"}, Mode::Application},
        {{"NorvakRDP", "--unknown"}, Mode::Application},
        {{"NorvakRDP", "-v"}, Mode::Application},
    };
    // The last argument labels a failure, so two cases that end alike print the same label.
    for (const auto& c : cases)
        EXPECT_EQ(startup::decide_mode(c.args), c.mode) << c.args.back();
}

// A variable that is set always decides, even when its value is empty. Only when it is absent does
// the search go on to folders on disk.
TEST(Startup, AddinDirectory) {
    TempHome home;
    {
        // Set but empty is not the same as unset: the empty string comes back as it is and the
        // per-user folder is not used instead.
        ScopedEnv set("NORVAK_RDP_ADDIN_PATH", std::string(""));
        EXPECT_EQ(startup::resolve_addin_dir(), "");
    }
    {
        ScopedEnv set("NORVAK_RDP_ADDIN_PATH", std::string("/opt/addins"));
        EXPECT_EQ(startup::resolve_addin_dir(), "/opt/addins");
    }
    // The test program has no add-in folder beside it and the per-user one holds nothing.
    ScopedEnv unset("NORVAK_RDP_ADDIN_PATH", std::nullopt);
    EXPECT_EQ(startup::resolve_addin_dir(), (home.data_dir() / "freerdp-addins").string());
}

// The choice is tested apart from the environment and the program's real location by passing all
// three candidates in. This reaches cases the running test program cannot produce itself, such as
// a program folder that exists.
TEST(Startup, AddinDirectoryChoice) {
    TempHome home;
    const auto user = home.path() / "user-addins";
    const auto user_with_lib = home.path() / "user-addins-filled";
    const auto program = home.path() / "bin" / "freerdp-addins";
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(user_with_lib);
    std::filesystem::create_directories(program);
    // An empty file is enough here: the per-user folder counts as filled because this library name
    // is present, not because of its content.
    std::fclose(std::fopen((user_with_lib / "libdrdynvc-client.so").c_str(), "w"));
    const auto missing = home.path() / "nowhere";
    // A null env stands for an unset variable, while "" stands for one set to nothing. The two
    // give different results in the first three cases.
    struct Case {
        const char* env;
        std::optional<std::filesystem::path> user, program;
        std::string expected;
    };
    // The order shown is: the variable, a per-user folder with the library, an existing program
    // folder, the per-user folder even if empty, then "". With an empty user folder the program
    // folder wins, but if that is missing the user folder is returned after all.
    for (const auto& c : std::vector<Case>{
             {"/opt/x", user_with_lib, program, "/opt/x"},
             {"", user_with_lib, program, ""},
             {nullptr, user_with_lib, program, user_with_lib.string()},
             {nullptr, user, program, program.string()},
             {nullptr, std::nullopt, program, program.string()},
             {nullptr, user, missing, user.string()},
             {nullptr, std::nullopt, missing, ""},
             {nullptr, std::nullopt, std::nullopt, ""}})
        EXPECT_EQ(startup::choose_addin_dir(c.env, c.user, c.program), c.expected)
            << (c.env ? c.env : "(unset)") << " " << (c.user ? c.user->string() : "-");
}

TEST(Startup, VersionQuery) {
    for (std::vector<std::string> args : {std::vector<std::string>{NORVAK_BINARY, "--version"},
                                          std::vector<std::string>{NORVAK_BINARY, "--mfa-auth", "-V"},
                                          std::vector<std::string>{NORVAK_BINARY, "-V"}}) {
        // Both display variables are removed, so the version must be answered before any window
        // system is needed.
        auto r = run_process(args, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "NorvakRDP 1.0.0\n");
        EXPECT_EQ(r.err, "");
    }
}

// QT_QPA_PLATFORM is removed as well, since an inherited value such as offscreen would let the
// program start without a display.
TEST(Startup, NoDisplayIsACleanError) {
    TempHome home;
    auto r = run_process({NORVAK_BINARY},
                         {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(r.status, 1) << r.err;
    // Calling rfind with position 0 tests only the beginning of the text, so whatever Qt adds
    // after the prefix does not matter.
    EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("Starting NorvakRDP"), std::string::npos);
}

TEST(Startup, BadDataDirectoryIsACleanError) {
    TempHome home;
    std::filesystem::create_directories(home.data_dir());
    // These 2048 bytes lack the header of an SQLite file, so the database is refused as soon as it
    // is read.
    std::ofstream(home.data_dir() / "rdp_state.db") << std::string(2048, 'q');
    auto r = run_process({NORVAK_BINARY}, {{"QT_QPA_PLATFORM", std::string("offscreen")}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: file is not a database\n");
    // An unchanged size shows that the failed start neither truncated nor replaced the user's
    // file.
    EXPECT_EQ(std::filesystem::file_size(home.data_dir() / "rdp_state.db"), 2048u);

    std::filesystem::remove_all(home.data_dir());
    // Only the parent is created, because the next line puts a plain file where the data directory
    // itself should be.
    std::filesystem::create_directories(home.data_dir().parent_path());
    std::ofstream(home.data_dir()) << "not a directory";
    r = run_process({NORVAK_BINARY}, {{"QT_QPA_PLATFORM", std::string("offscreen")}});
    EXPECT_EQ(r.status, 1);
    // The comparison stops after the indentation, since the cause that follows is not fixed by
    // this test.
    EXPECT_EQ(r.err.rfind("Error: Failed to create app data directory\n\nCaused by:\n    ", 0), 0u) << r.err;
}
