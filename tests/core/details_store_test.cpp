// Connection settings and passwords against a real database file and key file.
#include <filesystem>
#include <gtest/gtest.h>

#include "db/database.h"
#include "support/temp_home.h"

using db::Database;
using db::ServerDetails;
using db::Statement;

namespace {

// ASSERT_TRUE cannot be used in a function that returns a value, so a failed opening is recorded
// with EXPECT_TRUE.
Database open_db() {
    auto opened = Database::open();
    EXPECT_TRUE(opened.ok());
    return std::move(opened.value());
}

// Writes past the store's own methods, to put values into a row that update_server_details would
// have replaced by defaults.
void sql(Database& d, const std::string& text) {
    ASSERT_TRUE(db::exec(d.handle(), text.c_str()).ok()) << text;
}

// Reads the column as stored, without decryption. A value that cannot be read as text gives a
// marker that no test expects.
std::string stored_password(Database& d, int id) {
    auto stmt = Statement::prepare(d.handle(), "SELECT password FROM servers WHERE id = ?1");
    stmt->bind(1, id);
    EXPECT_TRUE(stmt->step().value());
    return stmt->column_text(0).value_or("<not text>");
}

} // namespace

TEST(DetailsStore, NormalisesChoicesOnWrite) {
    // A choice outside the known set is not an error; it is stored as its default: Adaptive, Auto
    // or Medium. The match is exact, so "1920X1080" with a capital X, "nla" and "TLS " with a
    // trailing space all fail it. Each field is judged alone: the row with "x1080" still keeps
    // "Good".
    const struct {
        std::string resolution, protocol, quality;
        std::string stored_resolution, stored_protocol, stored_quality;
    } cases[] = {
        {"1920x1080", "NLA", "Best", "1920x1080", "NLA", "Best"},
        {"Adaptive", "AAD", "Poor", "Adaptive", "AAD", "Poor"},
        {"1920X1080", "nla", "best", "Adaptive", "Auto", "Medium"},
        {"x1080", "TLS ", "Good", "Adaptive", "Auto", "Good"},
        {"1920x", "RDP", "Medium", "Adaptive", "RDP", "Medium"},
        {"1x2x3", "Auto", "", "Adaptive", "Auto", "Medium"},
        {" 800x600", "", "High", "Adaptive", "Auto", "Medium"},
        {"adaptive", "Kerberos", "Best", "Adaptive", "Auto", "Best"},
    };
    TempHome home;
    Database d = open_db();
    // A parent of -1 puts the connection at the top level. The same row is rewritten by each case,
    // so a value left over from the case before would show up as a mismatch.
    const int id = d.add_server("S", -1).value();
    for (const auto& c : cases) {
        ASSERT_TRUE(d.update_server_details(id, " 10.0.0.1 ", "3390", "bob", c.resolution, false, true,
                                            c.protocol, c.quality)
                        .ok());
        const ServerDetails got = d.get_server_details(id);
        EXPECT_EQ(got.resolution, c.stored_resolution) << c.resolution;
        EXPECT_EQ(got.security_protocol, c.stored_protocol) << c.protocol;
        EXPECT_EQ(got.quality, c.stored_quality) << c.quality;
        // Unlike the three choices, the address is stored exactly as given, spaces included.
        EXPECT_EQ(got.address, " 10.0.0.1 ");
        EXPECT_EQ(got.port, "3390");
        EXPECT_EQ(got.username, "bob");
        EXPECT_FALSE(got.clipboard);
        EXPECT_TRUE(got.audio);
    }
}

TEST(DetailsStore, UnreadableColumnsGiveTheirDefaults) {
    TempHome home;
    Database d = open_db();
    const int id = d.add_server("S", -1).value();
    // SQLite keeps a blob as a blob whatever the column's declared type, so these columns hold
    // something that is not text. NULL and blobs must both lead to the default of the field.
    sql(d, "UPDATE servers SET ip = NULL, port = x'33333930', username = x'00ff', resolution = NULL, "
           "enable_clipboard = 2, "
           "enable_audio = NULL, security_protocol = x'4e4c41', quality = NULL WHERE id = " +
               std::to_string(id));
    // A default-constructed ServerDetails holds the defaults, so only the differences are set
    // here.
    ServerDetails want;
    want.clipboard = false; // an integer other than 1 is off; NULL is on
    EXPECT_EQ(d.get_server_details(id), want);
    // Text in the switch column cannot be read as a number, so the clipboard goes back to its
    // default, on. The 0 is a readable value and turns audio off.
    sql(d, "UPDATE servers SET enable_clipboard = 'yes', enable_audio = 0 WHERE id = " + std::to_string(id));
    want.clipboard = true;
    want.audio = false;
    EXPECT_EQ(d.get_server_details(id), want);
    // An id with no row gives the defaults as well, not an error.
    EXPECT_EQ(d.get_server_details(12345), ServerDetails{});
}

TEST(DetailsStore, PasswordRoundTripAndClear) {
    TempHome home;
    Database d = open_db();
    const int id = d.add_server("S", -1).value();
    ASSERT_TRUE(d.update_server_password(id, "pässwörd ✓").ok());
    EXPECT_NE(stored_password(d, id), "pässwörd ✓");
    EXPECT_EQ(d.get_server_password(id).value(), "pässwörd ✓");
    ASSERT_TRUE(d.update_server_password(id, "").ok());
    // An empty password is stored as an empty string and not as the encryption of one.
    EXPECT_EQ(stored_password(d, id), "");
    EXPECT_EQ(d.get_server_password(id).value(), "");
    // A missing row reads as success with an empty password, the same as a row whose password was
    // cleared.
    EXPECT_EQ(d.get_server_password(999).value(), "");
}

TEST(DetailsStore, PasswordThatCannotBeEncryptedKeepsTheStoredOne) {
    TempHome home;
    Database d = open_db();
    const int id = d.add_server("S", -1).value();
    ASSERT_TRUE(d.update_server_password(id, "old").ok());
    const std::string before = stored_password(d, id);
    // A key that can be neither read nor replaced.
    const auto key = home.data_dir() / "credentials.key";
    std::filesystem::remove(key);
    // A directory in place of the key file can neither be read as a key nor overwritten by a new
    // one. The first password was stored with a working key, so this also shows that the file is
    // consulted again for each update.
    std::filesystem::create_directory(key);
    EXPECT_FALSE(d.update_server_password(id, "new").ok());
    // The stored text is compared directly, since nothing could be decrypted without the key.
    // Encryption has to succeed before the row is touched, or a failed change would lose the old
    // password.
    EXPECT_EQ(stored_password(d, id), before);
    std::filesystem::remove(key);
}

TEST(DetailsStore, ANewKeyMakesOldPasswordsUnreadable) {
    TempHome home;
    Database d = open_db();
    const int id = d.add_server("S", -1).value();
    ASSERT_TRUE(d.update_server_password(id, "secret").ok());
    std::filesystem::remove(home.data_dir() / "credentials.key");
    // A password that can no longer be decrypted comes back as a success with an empty string, so
    // the caller sees no password rather than a failure.
    EXPECT_EQ(d.get_server_password(id).value(), "");
}

TEST(DetailsStore, Settings) {
    TempHome home;
    Database d = open_db();
    EXPECT_FALSE(d.get_setting("toolbar_pinned").value().has_value());
    ASSERT_TRUE(d.set_toolbar_pinned(true).ok());
    // The flag is kept as the text "1" or "0".
    EXPECT_EQ(d.get_setting("toolbar_pinned").value(), std::optional<std::string>("1"));
    ASSERT_TRUE(d.set_toolbar_pinned(false).ok());
    EXPECT_EQ(d.get_setting("toolbar_pinned").value(), std::optional<std::string>("0"));
}
