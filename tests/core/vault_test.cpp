// The password vault with a real key file in a temporary data directory.
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base64.h"
#include "security/credential_store.h"
#include "security/vault.h"
#include "support/log_capture.h"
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

std::string read_fd(int fd) {
    std::string out;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buf, size_t(n));
    }
}

int exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kNoOtherUser = 99;

// Runs `body` where file permissions hold: here when this process is not root, else in a child that
// has become the unprivileged user "nobody" (root reads any file whatever its mode). The home is
// handed to that user first. Returns body's result (0..98), or nothing when no such user can be had.
std::optional<int> as_unprivileged_user(const TempHome& home, const std::function<int()>& body) {
    if (::geteuid() != 0)
        return body();
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path()))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0)
            return std::nullopt;
    if (::chown(home.path().c_str(), kNobody, kNobody) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(kNoOtherUser);
        ::_exit(body());
    }
    const int status = exit_status(pid);
    if (status == kNoOtherUser || status < 0)
        return std::nullopt;
    return status;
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
        EXPECT_EQ(base64::decode(*one)->size(), 12 + password.size() + 16);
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
        base64::encode("short"),                                            // shorter than a nonce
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

// Two processes that find no key and create it at the same moment: one key wins, and both use it, so
// neither process's saved password is lost. Each round starts with a fresh data directory.
TEST(Vault, TwoProcessesCreatingTheKeyAtOnceShareOneKey) {
    constexpr int kRounds = 150;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        TempHome home;
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        struct Child {
            pid_t pid;
            int out;
            std::string password;
        };
        std::vector<Child> children;
        for (int i = 0; i < 2; ++i) {
            int out[2];
            ASSERT_EQ(::pipe(out), 0);
            const std::string password = "password of process " + std::to_string(i);
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                ::close(out[0]);
                char c;
                while (::read(gate[0], &c, 1) < 0 && errno == EINTR) {
                } // both start when the gate closes
                const auto text = vault::encrypt_local(password);
                if (text)
                    (void)!::write(out[1], text->data(), text->size());
                ::_exit(text ? 0 : 1);
            }
            ::close(out[1]);
            children.push_back({pid, out[0], password});
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (Child& child : children) {
            const std::string text = read_fd(child.out);
            ::close(child.out);
            ASSERT_EQ(exit_status(child.pid), 0) << "round " << round;
            // The key now on disk is the one each process encrypted with.
            const auto plain = vault::decrypt_local(text);
            if (plain != child.password)
                ++lost;
        }
        EXPECT_EQ(std::filesystem::file_size(key_path(home)), 32u);
        EXPECT_EQ(mode_of(key_path(home)), 0600u);
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.data_dir()))
            files += entry.path().filename() != "rdp_state.db";
        EXPECT_EQ(files, 1u) << "round " << round << ": a temporary file was left behind";
    }
    EXPECT_EQ(lost, 0) << "passwords lost in " << kRounds << " rounds";
}

// A key file that exists but cannot be read is kept, whatever the cause: once the cause is mended,
// every saved password decrypts again. One open to other users is used and made private.
TEST(Vault, KeyFileThatCannotBeReadIsKeptAndOneOpenToOthersIsMadePrivate) {
    const auto key_of = [](const TempHome& home) { return key_path(home); };
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
        std::function<void(const std::filesystem::path&)> mend;
        bool unprivileged; // permissions only bind a user other than root
        bool usable;       // the key is read while damaged
        size_t warnings;   // over two reads
        unsigned mode_after;
    } cases[] = {
        {"mode 0644", [](const auto& k) { std::filesystem::permissions(k, std::filesystem::perms(0644)); },
         [](const auto&) {}, false, true, 1, 0600},
        {"mode 0660", [](const auto& k) { std::filesystem::permissions(k, std::filesystem::perms(0660)); },
         [](const auto&) {}, false, true, 1, 0600},
        {"mode 0604 as another user may see it",
         [](const auto& k) { std::filesystem::permissions(k, std::filesystem::perms(0604)); },
         [](const auto&) {}, true, true, 1, 0600},
        {"no read permission (mode 0200)",
         [](const auto& k) { std::filesystem::permissions(k, std::filesystem::perms(0200)); },
         [](const auto& k) { std::filesystem::permissions(k, std::filesystem::perms(0600)); }, true, false, 0,
         0200},
        {"a directory in its place",
         [](const auto& k) {
             std::filesystem::rename(k, k.string() + ".aside");
             std::filesystem::create_directory(k);
         },
         [](const auto& k) {
             std::filesystem::remove(k);
             std::filesystem::rename(k.string() + ".aside", k);
         },
         false, false, 0, 0},
        {"a FIFO in its place",
         [](const auto& k) {
             std::filesystem::rename(k, k.string() + ".aside");
             ASSERT_EQ(::mkfifo(k.c_str(), 0600), 0);
         },
         [](const auto& k) {
             std::filesystem::remove(k);
             std::filesystem::rename(k.string() + ".aside", k);
         },
         false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const auto key = key_of(home);
        const std::string saved = *vault::encrypt_local("secret");
        const std::string key_bytes = read_all(key);
        c.damage(key);
        LogCapture log("info");
        // Bits of the outcome, so that a child process can report it by its exit status.
        auto attempt = [&]() -> int {
            const bool decrypted = vault::decrypt_local(saved) == std::optional<std::string>("secret");
            const bool encrypted = vault::encrypt_local("new").has_value();
            return (decrypted ? 1 : 0) | (encrypted ? 2 : 0) | (log.count(" ERROR ") == 2 ? 4 : 0) |
                   (log.count(" WARN ") == c.warnings ? 8 : 0);
        };
        std::optional<int> outcome = c.unprivileged ? as_unprivileged_user(home, attempt) : attempt();
        if (!outcome) {
            std::cout << "[ NOTE     ] " << c.name << ": no unprivileged user to run as; case not run\n";
            continue;
        }
        if (c.usable) {
            EXPECT_EQ(*outcome & 3, 3) << "the key is used";
            EXPECT_EQ(*outcome & 4, 0) << "no ERROR line";
        } else {
            EXPECT_EQ(*outcome & 3, 0) << "no password decrypts or encrypts meanwhile";
            EXPECT_EQ(*outcome & 4, 4) << "one ERROR line per read";
        }
        EXPECT_EQ(*outcome & 8, 8) << "WARN lines";
        if (c.mode_after != 0) {
            EXPECT_EQ(mode_of(key), c.mode_after);
        }
        // Nothing replaced the key: mended, the password saved before decrypts again.
        c.mend(key);
        EXPECT_EQ(read_all(key), key_bytes);
        EXPECT_EQ(vault::decrypt_local(saved), "secret");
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
        auto got = base64::decode(c.text);
        EXPECT_EQ(got.has_value(), c.ok) << c.text;
        if (got && c.ok) {
            EXPECT_EQ(*got, c.decoded) << c.text;
            EXPECT_EQ(base64::encode(*got), c.text);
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
