// The data folder and its files are for their owner alone: made so when they are created, and made so once
// (with a WARN line each) when an earlier version left them open to other users. Their content stays.
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/database.h"
#include "paths.h"
#include "security/known_hosts.h"
#include "security/vault.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace {

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Opens what the program keeps in the data folder, as it does: the connections, the pins, the key.
void open_every_store() {
    auto database = db::Database::open();
    ASSERT_TRUE(database.ok()) << database.error().describe();
    auto pins = tofu::store::open_in(*paths::app_data_dir());
    ASSERT_TRUE(pins.ok()) << pins.error().describe();
    ASSERT_TRUE(vault::load_or_create_key().has_value());
}

// What an earlier version left: the folder and the files with the default umask's modes, one row stored.
void earlier_version(const std::filesystem::path& dir, unsigned dir_mode, unsigned file_mode) {
    {
        auto database = db::Database::open();
        ASSERT_TRUE(database.ok());
        ASSERT_TRUE(database->add_folder("Kept", -1).ok());
        ASSERT_TRUE(tofu::store::open_in(dir).ok());
    }
    std::filesystem::permissions(dir, std::filesystem::perms(dir_mode));
    for (const char* file : {"rdp_state.db", "known_hosts.db"})
        std::filesystem::permissions(dir / file, std::filesystem::perms(file_mode));
}

} // namespace

TEST(DataFiles, FolderAndFilesAreTheOwnersAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> before;
        size_t warnings; // at the first opening; the second says nothing
    };
    const Case cases[] = {
        {"a new home", [](const auto&) {}, 0},
        {"folder 0755 and files 0644", [](const auto& dir) { earlier_version(dir, 0755, 0644); }, 3},
        {"folder 0750 and files 0640", [](const auto& dir) { earlier_version(dir, 0750, 0640); }, 3},
        {"already private", [](const auto& dir) { earlier_version(dir, 0700, 0600); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const auto dir = home.data_dir();
        c.before(dir);
        for (size_t opening : {0, 1}) {
            LogCapture log("info");
            open_every_store();
            EXPECT_EQ(log.count(" WARN "), opening == 0 ? c.warnings : 0u) << "opening " << opening;
            EXPECT_EQ(log.count("open to other users"), opening == 0 ? c.warnings : 0u);
        }
        EXPECT_EQ(mode_of(dir), 0700u);
        for (const char* file : {"rdp_state.db", "known_hosts.db", "credentials.key"})
            EXPECT_EQ(mode_of(dir / file), 0600u) << file;
        auto database = db::Database::open();
        ASSERT_TRUE(database.ok());
        const auto nodes = database->get_all_nodes();
        ASSERT_TRUE(nodes.ok());
        EXPECT_EQ(nodes->size(), std::string(c.name) == "a new home" ? 0u : 1u);
    }
}

// A folder that cannot be made (a file in its place) is an error; a file in the way of a database is left
// for the database's own open to report.
TEST(DataFiles, WhatStandsInTheWayIsReported) {
    TempHome home;
    const auto dir = home.data_dir();
    std::filesystem::create_directories(dir.parent_path());
    { std::ofstream(dir) << "not a folder"; }
    EXPECT_EQ(paths::ensure_private_dir(dir), std::make_error_code(std::errc::not_a_directory));
    auto database = db::Database::open();
    ASSERT_FALSE(database.ok());
    EXPECT_EQ(database.error().text, "Failed to create app data directory");
}
