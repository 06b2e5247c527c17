// The password vault with a real key file in a temporary data directory.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "security/credential_store.h"
#include "security/vault.h"
#include "support/temp_home.h"

namespace {

std::filesystem::path key_path(const TempHome& home) {
    return home.data_dir() / "credentials.key";
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_all(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0);
    return st.st_mode & 0777;
}

} // namespace

TEST(Vault, NewKeyFileIsPrivate) {
    TempHome home;
    ASSERT_TRUE(vault::encrypt_local("x").has_value());
    EXPECT_EQ(std::filesystem::file_size(key_path(home)), 32u);
    EXPECT_EQ(mode_of(key_path(home)), 0600u);
    // No temporary file is left beside it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
        files += entry.path().filename() != "rdp_state.db";
    EXPECT_EQ(files, 1u);
}

TEST(Vault, RoundTrip) {
    TempHome home;
    for (const std::string& password : std::vector<std::string>{"a", "correct horse battery staple",
                                                                "pässwörd ✓ 密码", std::string(5000, 'z')}) {
        auto one = vault::encrypt_local(password);
        auto two = vault::encrypt_local(password);
        ASSERT_TRUE(one && two);
        EXPECT_NE(*one, *two); // a fresh nonce each time
        EXPECT_EQ(one->find('\n'), std::string::npos);
        EXPECT_EQ(vault::base64_decode(*one)->size(), 12 + password.size() + 16);
        EXPECT_EQ(vault::decrypt_local(*one), password);
        EXPECT_EQ(vault::decrypt_local(*two), password);
    }
}

TEST(Vault, WrongKeyAndDamagedTextsDoNotDecrypt) {
    TempHome home;
    const std::string text = *vault::encrypt_local("secret");
    std::string flipped = text;
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        "",
        flipped,
        text.substr(0, text.size() - 4),                                    // tag cut short
        text + "\n",                                                        // a line break is not Base64
        " " + text.substr(1),                                               // nor is a blank
        vault::base64_encode(reinterpret_cast<const uint8_t*>("short"), 5), // shorter than a nonce
    };
    for (const auto& c : cases)
        EXPECT_FALSE(vault::decrypt_local(c).has_value()) << c;

    // The same text under another key.
    std::filesystem::remove(key_path(home));
    ASSERT_TRUE(vault::encrypt_local("other").has_value());
    EXPECT_FALSE(vault::decrypt_local(text).has_value());
}

TEST(Vault, KeyFileOfTheWrongSizeIsReplacedAtomically) {
    for (size_t size : {0u, 31u, 33u}) {
        SCOPED_TRACE(size);
        TempHome home;
        const std::string before = *vault::encrypt_local("secret");
        write_all(key_path(home), std::string(size, 'k'));
        std::filesystem::permissions(key_path(home), std::filesystem::perms(0644));
        EXPECT_FALSE(vault::decrypt_local(before).has_value());
        EXPECT_EQ(std::filesystem::file_size(key_path(home)), 32u);
        // The replacement is a new file of its own, private whatever the old one allowed.
        EXPECT_EQ(mode_of(key_path(home)), 0600u);
        const std::string key = read_all(key_path(home));
        const std::string after = *vault::encrypt_local("secret");
        EXPECT_EQ(read_all(key_path(home)), key);
        EXPECT_EQ(vault::decrypt_local(after), "secret");
    }
}

TEST(Vault, Base64IsStrict) {
    TempHome home;
    const struct {
        const char* text;
        bool ok;
        const char* decoded;
    } cases[] = {
        {"", true, ""},        {"Zg==", true, "f"},     {"Zm8=", true, "fo"},
        {"Zm9v", true, "foo"}, {"Zh==", false, ""},     {"Zm9=", false, ""},
        {"Zg=", false, ""},    {"Zg", false, ""},       {"Z===", false, ""},
        {"=Zg=", false, ""},   {"Zg==Zm9v", false, ""}, {"Zm9v\n", false, ""},
        {"Zm-v", false, ""},   {"Zm_v", false, ""},     {"+/+/", true, "\xfb\xff\xbf"},
    };
    for (const auto& c : cases) {
        auto got = vault::base64_decode(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        if (got && c.ok) {
            EXPECT_EQ(*got, c.decoded) << c.text;
            EXPECT_EQ(vault::base64_encode(reinterpret_cast<const uint8_t*>(got->data()), got->size()),
                      c.text);
        }
    }
}

TEST(CredentialStore, KeepsNothingBeyondOneCall) {
    TempHome home;
    EXPECT_EQ(credentials::account_for(12), "rdp_server_12");
    EXPECT_FALSE(credentials::save_password(12, "pw").has_value());
    std::string out = "untouched";
    auto error = credentials::get_password(12, out);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->no_entry);
    EXPECT_EQ(error->text, "No matching entry found in secure storage");
    EXPECT_EQ(out, "untouched");

    credentials::Entry entry(credentials::kService, credentials::account_for(3));
    EXPECT_FALSE(entry.set_password("pw").has_value());
    EXPECT_FALSE(entry.get_password(out).has_value());
    EXPECT_EQ(out, "pw");
    EXPECT_FALSE(entry.delete_credential().has_value());
    EXPECT_TRUE(entry.get_password(out)->no_entry);
}
