// The certificate trust store: decisions against pins in a real known_hosts.db, the prompt through the
// headless window, tagged answers, the unavailable store and the process-wide entry.
#include <QObject>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "app/certificate_handlers.h"
#include "log.h"
#include "security/known_hosts.h"
#include "security/trust_store.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "window/main_window.h"

using tofu::CertPrompt;
using tofu::Decision;
using tofu::TrustChoice;
using tofu::TrustStore;
using tofu::store::PinnedCertificate;

namespace {

// The two fingerprints have 32 bytes each and differ only in the first, so a comparison that
// skipped the beginning would take them for equal.
const std::string kFpA =
    "aa:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";
const std::string kFpB =
    "bb:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff";

// Lines of the trust store's target, as "LEVEL message".
std::vector<std::string> tofu_lines(const LogCapture& log) {
    std::vector<std::string> out;
    // The blank before the target and the colon after it keep other targets whose names merely
    // contain this one from matching.
    const std::string marker = std::string(" ") + targets::tofu + ": ";
    for (const auto& line : log.lines()) {
        const auto at = line.find(marker);
        // Lines of other targets are skipped, and so is one with fewer than five characters before
        // the marker, since the level would not fit there.
        if (at == std::string::npos || at < 5)
            continue;
        // The level fills five columns right before the marker. A shorter one is padded on the
        // left, so " WARN" becomes "WARN" while "ERROR" stays whole.
        std::string level = line.substr(at - 5, 5);
        level.erase(0, level.find_first_not_of(' '));
        out.push_back(level + " " + line.substr(at + marker.size()));
    }
    return out;
}

// One stored pin as the tests compare it. The same type also carries a presented certificate,
// where pinned_at has no meaning.
struct Row {
    std::string host;
    int64_t port;
    std::string fingerprint;
    std::string subject;
    std::string issuer;
    int64_t pinned_at;
    // The time of pinning is left out because it comes from the clock. Tests that care about it
    // read pinned_at on its own.
    bool operator==(const Row& o) const {
        return host == o.host && port == o.port && fingerprint == o.fingerprint && subject == o.subject &&
               issuer == o.issuer;
    }
};

// Prints the same fields that equality compares, so a difference in pinned_at alone is not shown.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.host << ":" << r.port << " " << r.fingerprint << " [" << r.subject << "] [" << r.issuer
              << "]";
}

// Reads the file through a connection of its own, so it sees what was really stored and not what
// the store holds in memory. Sorting by host and port gives a fixed order to compare with.
std::vector<Row> rows(const std::filesystem::path& dir) {
    auto db = db::open_database((dir / "known_hosts.db").string());
    EXPECT_TRUE(db.ok());
    std::vector<Row> out;
    auto stmt = db::Statement::prepare(
        db->get(),
        "SELECT host, port, fingerprint, subject, issuer, pinned_at FROM known_hosts ORDER BY host, port");
    EXPECT_TRUE(stmt.ok()) << stmt.error().text;
    // The text columns are dereferenced without a check, so this reader is meant for rows whose
    // text columns hold text.
    while (stmt->step().value())
        out.push_back({*stmt->column_text(0), stmt->column_int64(1), *stmt->column_text(2),
                       *stmt->column_text(3), *stmt->column_text(4), stmt->column_int64(5)});
    return out;
}

// Creates the directory first, so it can prepare a database before the store has ever been opened
// there.
void exec_sql(const std::filesystem::path& dir, const std::string& sql) {
    std::filesystem::create_directories(dir);
    auto db = db::open_database((dir / "known_hosts.db").string());
    ASSERT_TRUE(db.ok());
    auto st = db::exec(db->get(), sql.c_str());
    ASSERT_TRUE(st.ok()) << st.error().text;
}

// A pin written long ago, so that a rewrite shows in pinned_at.
void write_old_pin(const std::filesystem::path& dir, const std::string& host, uint16_t port, const Row& pin) {
    // Opening through the store's own code creates the table. Host and port come from the
    // arguments; those inside pin are ignored, and some callers leave them empty.
    auto db = tofu::store::open_in(dir);
    ASSERT_TRUE(db.ok()) << db.error().describe();
    ASSERT_TRUE(tofu::store::pin(db->get(), host, port, pin.fingerprint, pin.subject, pin.issuer).ok());
    // There is no WHERE, so every row gets the old time; callers use this on a database that holds
    // only the new pin. A later rewrite stores the current time, which is far above 1000.
    ASSERT_TRUE(db::exec(db->get(), "UPDATE known_hosts SET pinned_at = 1000").ok());
}

// A prompt handler that answers at once and remembers what it was asked.
struct Asker {
    explicit Asker(TrustChoice a) : answer(a) {}
    TrustChoice answer;
    std::vector<CertPrompt> asked;
    // The returned function keeps a pointer to this object, so the Asker must outlive every call
    // made through it.
    tofu::PromptHandler handler() {
        return [this](const CertPrompt& p) {
            asked.push_back(p);
            return answer;
        };
    }
};

// Runs `fn` on its own thread, the way a session thread asks, while the test thread spins the event loop.
class SessionThread {
  public:
    // The thread starts inside the initialiser list. That works only because thread_ is declared
    // last, after the flag and the result it writes.
    explicit SessionThread(std::function<uint32_t()> fn)
        : thread_([this, fn = std::move(fn)] {
              // The result is written before the atomic flag, so a thread that sees done() as true
              // may read the result.
              result_ = fn();
              done_ = true;
          }) {}
    // Joins when a test leaves early. It does not run the event loop, so a prompt still waiting
    // here ends only through its own time-out or stop signal.
    ~SessionThread() {
        if (thread_.joinable())
            thread_.join();
    }
    bool done() const { return done_; }
    uint32_t finish() {
        // The event loop has to run while waiting, because the session may be blocked on a dialog
        // that only this thread can show and answer.
        EXPECT_TRUE(wait_until([this] { return done(); }));
        thread_.join();
        return result_;
    }
    // For a thread known to be done: joins without running the event loop.
    uint32_t join() {
        // After this the thread is no longer joinable, so the destructor does not join it a second
        // time.
        thread_.join();
        return result_;
    }

  private:
    std::atomic<bool> done_{false};
    // None of the real answers 0, 1 and 2, so a result that was never written cannot pass for one.
    uint32_t result_ = 99;
    std::thread thread_;
};

// Waits without running the event loop, so that posted dialog updates stay queued.
bool wait_without_events(const std::function<bool()>& condition) {
    // At most 5000 sleeps of one millisecond, so it gives up after a little over five seconds in
    // place of hanging.
    for (int i = 0; i < 5000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look, for a condition that became true during the final sleep.
    return condition();
}

// What the dialog's buttons do: hide it, then raise the answer on the UI thread.
void press(MainWindow& window, int choice) {
    // Runs on the calling thread, which has to be the one that owns the window; here that is the
    // test thread.
    window.set_cert_dialog_visible(false);
    window.state()->certificate_response(choice);
}

// Changes the time-out for the whole process during one scope. The destructor puts back the
// standard value and not the one found before, so two of these must not be nested.
class PromptTimeout {
  public:
    explicit PromptTimeout(std::chrono::milliseconds t) { set_certificate_prompt_timeout(t); }
    ~PromptTimeout() { set_certificate_prompt_timeout(kCertificatePromptTimeout); }
};

} // namespace

// Only the fingerprint decides. Equal subject and issuer do not help, because anyone can write
// them into a certificate, and the comparison is exact, so "AA" at the start does not equal "aa".
TEST(TrustDecision, OnlyTheEqualFingerprintPassesUnasked) {
    const struct {
        const char* name;
        std::optional<PinnedCertificate> pinned;
        std::string presented;
        Decision expected;
    } cases[] = {
        {"no pin", std::nullopt, kFpA, Decision::AskNew},
        {"equal pin", PinnedCertificate{kFpA, "CN=srv", "CN=ca"}, kFpA, Decision::Accept},
        {"other fingerprint, same subject and issuer", PinnedCertificate{kFpA, "CN=srv", "CN=ca"}, kFpB,
         Decision::AskChanged},
        {"other fingerprint, empty identity", PinnedCertificate{kFpA, "", ""}, kFpB, Decision::AskChanged},
        {"fingerprint differing in case only", PinnedCertificate{kFpA, "CN=srv", "CN=ca"},
         "AA" + kFpA.substr(2), Decision::AskChanged},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tofu::decide(c.pinned, c.presented), c.expected) << c.name;
}

// The results are 0 for refused, 1 for trusted and 2 for trusted in this session only. Only
// "accept and pin" may change the stored row; the other answers must leave both the pin and its
// time alone.
TEST(TrustStore, DecisionsAgainstAStoredPin) {
    // The pin that every case starts from. The port is repeated as a plain number where the store
    // is called.
    const Row pinned{"10.0.0.5", 3389, kFpA, "CN=srv", "CN=ca", 0};
    const struct {
        const char* name;
        Row presented;
        TrustChoice answer;
        bool asked;
        uint32_t result;
        std::vector<std::string> log;
        Row stored;
        bool rewritten;
    } cases[] = {
        {"equal pin: silent",
         {"10.0.0.5", 3389, kFpA, "CN=srv", "CN=ca", 0},
         TrustChoice::Reject,
         false,
         1,
         {},
         pinned,
         false},
        {"same subject and issuer, refused",
         {"10.0.0.5", 3389, kFpB, "CN=srv", "CN=ca", 0},
         TrustChoice::Reject,
         true,
         0,
         {"WARN TOFU: user declined certificate for 10.0.0.5:3389"},
         pinned,
         false},
        {"different everything, accepted once",
         {"10.0.0.5", 3389, kFpB, "CN=other", "CN=evil", 0},
         TrustChoice::AcceptOnce,
         true,
         2,
         {"INFO TOFU: user accepted certificate for 10.0.0.5:3389 for this session only"},
         pinned,
         false},
        {"same subject and issuer, pinned",
         {"10.0.0.5", 3389, kFpB, "CN=srv", "CN=ca", 0},
         TrustChoice::AcceptAndPin,
         true,
         1,
         {"INFO TOFU: user trusted changed certificate for 10.0.0.5:3389 — pinned"},
         {"10.0.0.5", 3389, kFpB, "CN=srv", "CN=ca", 0},
         true},
    };
    for (const auto& c : cases) {
        TempHome home;
        // The pin is written before the store opens, so the test also covers reading what an
        // earlier run left behind.
        write_old_pin(home.data_dir(), pinned.host, 3389, pinned);
        auto store = TrustStore::open_in(home.data_dir());
        ASSERT_TRUE(store->available());
        // Capturing starts after the store is open, so only lines about the decision are compared.
        LogCapture log;
        Asker asker{c.answer};
        // A marker value: it proves that an accepted certificate leaves the caller's text alone
        // and does not clear it.
        std::string rejection = "untouched";
        const auto& p = c.presented;
        EXPECT_EQ(store->verify_or_pin(p.host, 3389, p.fingerprint, p.subject, p.issuer, asker.handler(),
                                       &rejection),
                  c.result)
            << c.name;
        // With an equal pin the answer prepared is Reject, so a needless question would show both
        // here and in the result.
        ASSERT_EQ(asker.asked.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            // The prompt has to say that a pin exists and differs, and it carries the presented
            // values, not the stored ones.
            EXPECT_TRUE(asker.asked[0].changed) << c.name;
            EXPECT_EQ(asker.asked[0].fingerprint, p.fingerprint) << c.name;
            EXPECT_EQ(asker.asked[0].subject, p.subject) << c.name;
            EXPECT_EQ(asker.asked[0].issuer, p.issuer) << c.name;
        }
        EXPECT_EQ(rejection,
                  c.result == 0
                      ? "Connection cancelled: the certificate presented by 10.0.0.5 was not trusted."
                      : "untouched")
            << c.name;
        EXPECT_EQ(tofu_lines(log), c.log) << c.name;
        const auto after = rows(home.data_dir());
        // A changed certificate replaces the row for its host and port, so there is still exactly
        // one.
        ASSERT_EQ(after.size(), 1u) << c.name;
        EXPECT_EQ(after[0], c.stored) << c.name;
        // The old time 1000 tells a real rewrite from a row that was left alone, even where the
        // compared fields would look the same.
        if (c.rewritten) {
            EXPECT_GT(after[0].pinned_at, 1000) << c.name;
        } else {
            EXPECT_EQ(after[0].pinned_at, 1000) << c.name;
        }
    }
}

// The steps of a case run one after another on the same store, so the second step shows what the
// first left behind. A pin makes it silent, while an acceptance for one session is forgotten and
// the question comes again.
TEST(TrustStore, NewHostAnswers) {
    struct Step {
        TrustChoice answer;
        bool asked;
        uint32_t result;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> log;
        std::vector<Row> stored;
    } cases[] = {
        {"pinned, then silent",
         {{TrustChoice::AcceptAndPin, true, 1}, {TrustChoice::Reject, false, 1}},
         {"INFO TOFU: user trusted new certificate for 127.0.0.1:3389 — pinned"},
         {{"127.0.0.1", 3389, kFpA, "CN=srv", "", 0}}},
        {"accepted once, asked again",
         {{TrustChoice::AcceptOnce, true, 2}, {TrustChoice::AcceptOnce, true, 2}},
         {"INFO TOFU: user accepted certificate for 127.0.0.1:3389 for this session only",
          "INFO TOFU: user accepted certificate for 127.0.0.1:3389 for this session only"},
         {}},
        {"refused",
         {{TrustChoice::Reject, true, 0}},
         {"WARN TOFU: user declined certificate for 127.0.0.1:3389"},
         {}},
    };
    for (const auto& c : cases) {
        TempHome home;
        auto store = TrustStore::open_in(home.data_dir());
        LogCapture log;
        for (const auto& step : c.steps) {
            // Every step has its own Asker, so the number of questions is counted for each step.
            // The Reject in the pinned case must never be used.
            Asker asker{step.answer};
            std::string rejection;
            EXPECT_EQ(
                store->verify_or_pin("127.0.0.1", 3389, kFpA, "CN=srv", "", asker.handler(), &rejection),
                step.result)
                << c.name;
            ASSERT_EQ(asker.asked.size(), step.asked ? 1u : 0u) << c.name;
            if (step.asked) {
                // A host without a pin is asked about as new, even after it was accepted once.
                EXPECT_FALSE(asker.asked[0].changed) << c.name;
                EXPECT_EQ(asker.asked[0].host, "127.0.0.1") << c.name;
                EXPECT_EQ(asker.asked[0].port, 3389) << c.name;
            }
            // An accepted step leaves the empty text empty; only a refusal fills it, and it names
            // the host without the port.
            EXPECT_EQ(rejection,
                      step.result == 0
                          ? "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted."
                          : "")
                << c.name;
        }
        EXPECT_EQ(tofu_lines(log), c.log) << c.name;
        // Read after the last step: acceptance for one session and refusal both leave the table
        // empty.
        EXPECT_EQ(rows(home.data_dir()), c.stored) << c.name;
    }
}

// Each refusal is written into the string its caller passed. Both texts are checked only after
// both calls, so a text shared between callers would show the second host twice.
TEST(TrustStore, RejectionTextBelongsToTheCaller) {
    TempHome home;
    auto store = TrustStore::open_in(home.data_dir());
    LogCapture log;
    Asker refuse{TrustChoice::Reject};
    std::string first, second;
    EXPECT_EQ(store->verify_or_pin("alpha.example", 3389, kFpA, "", "", refuse.handler(), &first), 0u);
    EXPECT_EQ(store->verify_or_pin("beta.example", 3389, kFpB, "", "", refuse.handler(), &second), 0u);
    EXPECT_EQ(first, "Connection cancelled: the certificate presented by alpha.example was not trusted.");
    EXPECT_EQ(second, "Connection cancelled: the certificate presented by beta.example was not trusted.");
    // A caller that keeps no text still gets its answer.
    EXPECT_EQ(store->verify_or_pin("gamma.example", 3389, kFpA, "", "", refuse.handler(), nullptr), 0u);
    // Without a prompt handler every new certificate is refused the same way.
    std::string none;
    // An empty handler does not let the certificate through and does not throw; it counts as a
    // refusal, including its log line.
    EXPECT_EQ(store->verify_or_pin("delta.example", 443, kFpA, "", "", tofu::PromptHandler(), &none), 0u);
    EXPECT_EQ(none, "Connection cancelled: the certificate presented by delta.example was not trusted.");
    EXPECT_EQ(tofu_lines(log).back(), "WARN TOFU: user declined certificate for delta.example:443");
    EXPECT_TRUE(rows(home.data_dir()).empty());
}

// Hosts are compared as they are written: another case or a trailing dot makes a different host.
// Each of these is asked about as new, not as changed, since no pin exists under that exact name
// and port.
TEST(TrustStore, HostsAreExactAndPortsDistinct) {
    TempHome home;
    // Only the fingerprint, subject and issuer of this row are used; the host and port come from
    // the arguments before it.
    write_old_pin(home.data_dir(), "Server.example", 3389, {"", 0, kFpA, "CN=srv", "CN=ca", 0});
    auto store = TrustStore::open_in(home.data_dir());
    const struct {
        const char* host;
        uint16_t port;
        bool asked;
    } cases[] = {
        {"Server.example", 3389, false}, {"server.example", 3389, true},  {"SERVER.EXAMPLE", 3389, true},
        {"Server.example", 3390, true},  {"Server.example.", 3389, true},
    };
    for (const auto& c : cases) {
        // Accepting once stores nothing, so no case can affect a later one. The result 2 stands
        // for a question that was asked and 1 for the silent match.
        Asker asker{TrustChoice::AcceptOnce};
        EXPECT_EQ(store->verify_or_pin(c.host, c.port, kFpA, "CN=srv", "CN=ca", asker.handler(), nullptr),
                  c.asked ? 2u : 1u)
            << c.host << ":" << c.port;
        ASSERT_EQ(asker.asked.size(), c.asked ? 1u : 0u) << c.host << ":" << c.port;
        if (c.asked) {
            EXPECT_FALSE(asker.asked[0].changed) << c.host << ":" << c.port;
        }
    }
    // A second port gets a pin of its own and leaves the first alone.
    Asker pin{TrustChoice::AcceptAndPin};
    EXPECT_EQ(store->verify_or_pin("Server.example", 3390, kFpB, "", "", pin.handler(), nullptr), 1u);
    // Host and port together identify a pin, so both rows exist side by side with their own
    // fingerprints.
    EXPECT_EQ(rows(home.data_dir()), (std::vector<Row>{{"Server.example", 3389, kFpA, "CN=srv", "CN=ca", 0},
                                                       {"Server.example", 3390, kFpB, "", "", 0}}));
}

// Without a readable store nobody can tell a new host from a changed one, so each certificate is
// refused without asking. The three cases fail at different stages, and the log has to name the
// stage.
TEST(TrustStore, UnopenableStoreRefusesEverything) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path& data_dir)> break_it;
        const char* cause;
    } cases[] = {
        {"data directory is a file",
         [](const std::filesystem::path& d) {
             // Only the parent is made, so that a plain file can take the place of the data
             // directory.
             std::filesystem::create_directories(d.parent_path());
             std::ofstream(d) << "not a directory";
         },
         "Failed to create the data directory"},
        {"database file is not a database",
         [](const std::filesystem::path& d) {
             std::filesystem::create_directories(d);
             // SQLite does not read the content when it opens a file, so opening succeeds here and
             // the failure shows only when the table is created. The expected cause is therefore
             // the table and not the opening.
             std::ofstream(d / "known_hosts.db") << std::string(4096, 'z');
         },
         "Failed to create the known_hosts table in"},
        {"database file is a directory",
         [](const std::filesystem::path& d) { std::filesystem::create_directories(d / "known_hosts.db"); },
         "Failed to open"},
    };
    for (const auto& c : cases) {
        TempHome home;
        c.break_it(home.data_dir());
        // Capturing starts before the store opens, because the first of the two expected lines is
        // written during opening.
        LogCapture log;
        auto store = TrustStore::open_in(home.data_dir());
        EXPECT_FALSE(store->available()) << c.name;
        // This handler would accept and pin, so a refusal with no recorded question proves it was
        // not called.
        Asker asker{TrustChoice::AcceptAndPin};
        std::string rejection;
        EXPECT_EQ(store->verify_or_pin("127.0.0.1", 3389, kFpA, "", "", asker.handler(), &rejection), 0u)
            << c.name;
        EXPECT_TRUE(asker.asked.empty()) << c.name;
        // The text differs from the one for a declined certificate: here the user made no
        // decision.
        EXPECT_EQ(rejection,
                  "The certificate store is unavailable, so the server's identity could not be verified.")
            << c.name;
        const auto lines = tofu_lines(log);
        ASSERT_EQ(lines.size(), 2u) << c.name;
        // The line must begin with the general message; the cause follows it and is looked for
        // separately.
        EXPECT_EQ(lines[0].rfind(
                      "ERROR TOFU: certificate store unavailable, every certificate will be refused: ", 0),
                  0u)
            << lines[0];
        EXPECT_NE(lines[0].find(c.cause), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1],
                  "WARN TOFU: refused certificate for 127.0.0.1:3389: the certificate store is unavailable")
            << c.name;
    }
    // The broken file is left as it was.
    TempHome home;
    // The second case is used again, with a file of 4096 bytes; the same size afterwards shows
    // that it was not replaced by a new database.
    cases[1].break_it(home.data_dir());
    (void)TrustStore::open_in(home.data_dir());
    EXPECT_EQ(std::filesystem::file_size(home.data_dir() / "known_hosts.db"), 4096u);
}

// Three databases are tried: a new one, whose table text must match exactly, one with an older
// table, and one whose pin is not text.
TEST(TrustStore, SchemaAndOlderTables) {
    {
        TempHome home;
        auto store = TrustStore::open_in(home.data_dir());
        ASSERT_TRUE(store->available());
        auto db = db::open_database((home.data_dir() / "known_hosts.db").string());
        auto stmt =
            db::Statement::prepare(db->get(), "SELECT sql FROM sqlite_master WHERE name = 'known_hosts'");
        // The stored statement is compared character by character, so even a change of indentation
        // in the table definition fails here.
        ASSERT_TRUE(stmt->step().value());
        // SQLite keeps the statement's text without its IF NOT EXISTS.
        EXPECT_EQ(*stmt->column_text(0), "CREATE TABLE known_hosts (\n"
                                         "    host TEXT NOT NULL,\n"
                                         "    port INTEGER NOT NULL,\n"
                                         "    fingerprint TEXT NOT NULL,\n"
                                         "    subject TEXT NOT NULL DEFAULT '',\n"
                                         "    issuer TEXT NOT NULL DEFAULT '',\n"
                                         "    pinned_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),\n"
                                         "    PRIMARY KEY (host, port)\n"
                                         ")");
    }
    {
        // A table from before subject and issuer were kept: its rows get '' for both.
        TempHome home;
        // This must run before the store opens, so that opening meets the old table and has to add
        // the two columns.
        exec_sql(home.data_dir(),
                 "CREATE TABLE known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, "
                 "fingerprint TEXT NOT NULL, pinned_at INTEGER NOT NULL DEFAULT 0, "
                 "PRIMARY KEY (host, port)); "
                 "INSERT INTO known_hosts (host, port, fingerprint) VALUES ('old.example', 3389, '" +
                     kFpA + "')");
        auto store = TrustStore::open_in(home.data_dir());
        ASSERT_TRUE(store->available());
        // The old row survives with its fingerprint, and pinned_at keeps the default 0 of the old
        // table.
        EXPECT_EQ(rows(home.data_dir()), (std::vector<Row>{{"old.example", 3389, kFpA, "", "", 0}}));
        Asker asker{TrustChoice::Reject};
        // The presented subject differs from the empty stored one, yet the equal fingerprint
        // passes without a question. The prepared Reject would show if it were asked.
        EXPECT_EQ(store->verify_or_pin("old.example", 3389, kFpA, "CN=old", "", asker.handler(), nullptr),
                  1u);
        EXPECT_TRUE(asker.asked.empty());
        // With another fingerprint the old row still works as a pin, so the certificate is
        // reported as changed and not as new.
        EXPECT_EQ(store->verify_or_pin("old.example", 3389, kFpB, "CN=old", "", asker.handler(), nullptr),
                  0u);
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_TRUE(asker.asked[0].changed);
    }
    {
        // A pin that cannot be read as text is no pin: the user is asked about a new host.
        TempHome home;
        auto store = TrustStore::open_in(home.data_dir());
        // Runs after the store has opened, because opening creates the table. The blob satisfies
        // NOT NULL and is stored as it is, and the columns not named take their defaults.
        exec_sql(home.data_dir(),
                 "INSERT INTO known_hosts (host, port, fingerprint) VALUES ('blob.example', 1, x'00')");
        LogCapture log;
        Asker asker{TrustChoice::Reject};
        EXPECT_EQ(store->verify_or_pin("blob.example", 1, kFpA, "", "", asker.handler(), nullptr), 0u);
        ASSERT_EQ(asker.asked.size(), 1u);
        EXPECT_FALSE(asker.asked[0].changed);
        // The warning about the pin comes first; the line about the user's refusal follows it.
        EXPECT_EQ(tofu_lines(log).front(),
                  "WARN TOFU: could not read the pin for blob.example:1: the stored pin is not text");
    }
}

// Names as FreeRDP prints them (OpenSSL's one-line form) become the text the dialog shows: the bytes it
// escapes read back as UTF-8, quotes and backslashes as they are, control characters still escaped.
TEST(CertificatePrompt, NamesAreShownAsText) {
    const struct {
        std::string printed;
        std::string shown;
    } cases[] = {
        {"CN = host", "CN = host"},
        {"CN = \\C3\\9Cn\\C3\\AFc\\C3\\B8d\\C3\\A9 Caf\\C3\\A9", "CN = Ünïcødé Café"},
        {"O = \\E6\\9D\\B1\\E4\\BA\\AC", "O = 東京"},
        {"OU = \"a,b \\\"q\\\" \\\\x\"", "OU = \"a,b \"q\" \\x\""},
        {"CN = a\\\\41", "CN = a\\41"}, // a backslash the name holds, before two hex digits
        {"CN = a\\0Ab", "CN = a\\0Ab"}, // a control character stays written out
        {"CN = \\FF\\FE", "CN = \xEF\xBF\xBD\xEF\xBF\xBD"}, // bytes that are no UTF-8
        {"CN = trailing\\", "CN = trailing\\"},
        {"CN = \\4", "CN = \\4"},
        {std::string(5000, 'x'), std::string(kCertificateTextMax - 1, 'x') + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readable_certificate_name(c.printed), c.shown) << c.printed;
}

TEST(CertificatePrompt, LongTextsAreCutAtCharacters) {
    const struct {
        std::string text;
        size_t max;
        std::string shown;
    } cases[] = {
        {"abc", 3, "abc"},  {"abcd", 3, "ab…"},     {"", 3, ""},    {"ééé", 3, "ééé"},
        {"éééé", 3, "éé…"}, {"東京東京", 2, "東…"}, {"abc", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shorten_for_dialog(c.text, c.max), c.shown) << c.text << " " << c.max;
}

// An answer carries no tag of its own, so the slot has to match it: it is delivered only if the
// prompt on screen is also the one still waiting. Each case replays steps on a new slot and then
// presses once.
TEST(CertPromptSlot, AnswersReachOnlyTheShownPendingPrompt) {
    using Op = std::function<void(CertPromptSlot&, std::vector<CertPromptSlot::Tag>&)>;
    // Opening returns the tag by which later steps name this prompt; the steps hold an index into
    // this list.
    auto open = [](CertPromptSlot& s, std::vector<CertPromptSlot::Tag>& t) { t.push_back(s.open()); };
    auto show = [](size_t i) {
        return [i](CertPromptSlot& s, std::vector<CertPromptSlot::Tag>& t) { s.shown(t[i]); };
    };
    auto time_out = [](size_t i) {
        return [i](CertPromptSlot& s, std::vector<CertPromptSlot::Tag>& t) {
            // A wait of zero finds no answer and runs out at once, which ends the prompt without
            // any real delay.
            EXPECT_EQ(s.wait(t[i], std::chrono::milliseconds(0)), std::nullopt);
        };
    };
    auto hide = [](size_t i, bool was_shown) {
        return [i, was_shown](CertPromptSlot& s, std::vector<CertPromptSlot::Tag>& t) {
            // Hiding reports whether this prompt was the one on screen. For an older prompt it
            // returns false and leaves the newer dialog alone.
            EXPECT_EQ(s.hide(t[i]), was_shown);
        };
    };
    // In the stale case, prompt 0 is shown and runs out, then prompt 1 opens but is not shown yet.
    // The press belongs to prompt 0, so it must not answer prompt 1. Once prompt 1 is shown, the
    // same press is delivered.
    const struct {
        const char* name;
        std::vector<Op> before;
        bool delivered;
    } cases[] = {
        {"shown and waiting", {open, show(0)}, true},
        {"never shown", {open}, false},
        {"timed out while shown", {open, show(0), time_out(0)}, false},
        {"shown after its time-out", {open, time_out(0), show(0)}, false},
        {"stale dialog, newer prompt waiting", {open, show(0), time_out(0), open}, false},
        {"newer prompt shown", {open, show(0), time_out(0), hide(0, true), open, show(1)}, true},
        {"hidden after its time-out", {open, show(0), hide(0, true)}, false},
        {"hiding another prompt leaves the shown one",
         {open, show(0), time_out(0), open, show(1), hide(0, false)},
         true},
    };
    for (const auto& c : cases) {
        CertPromptSlot slot;
        std::vector<CertPromptSlot::Tag> tags;
        for (const auto& op : c.before)
            op(slot, tags);
        EXPECT_EQ(slot.answer(TrustChoice::AcceptOnce), c.delivered) << c.name;
        // The answer is used once: the dialog hid itself, so a second press reaches nothing.
        EXPECT_FALSE(slot.answer(TrustChoice::AcceptAndPin)) << c.name;
        // The prompt's own wait sees the answer, or runs out.
        EXPECT_EQ(slot.wait(tags.back(), std::chrono::milliseconds(0)),
                  c.delivered ? std::optional(TrustChoice::AcceptOnce) : std::nullopt)
            << c.name;
        // Whether the wait got an answer or ran out, it leaves no prompt pending behind.
        EXPECT_EQ(slot.pending(), 0u) << c.name;
    }
}

// Button codes map to answers: 1 pins and 2 accepts for this session. Zero refuses, and so does
// any unknown code tried here, 7 and -1, so an unexpected value never grants trust.
TEST(CertificatePrompt, AnsweredThroughTheWindow) {
    const struct {
        int pressed;
        uint32_t result;
        std::vector<Row> stored;
    } cases[] = {
        {0, 0, {}}, {1, 1, {{"127.0.0.1", 3389, kFpA, "", "CN=ca", 0}}}, {2, 2, {}}, {7, 0, {}}, {-1, 0, {}},
    };
    for (const auto& c : cases) {
        TempHome home;
        auto window = MainWindow::create_headless();
        window->on_certificate_response(on_certificate_response);
        // Ticked beforehand, so that the check further down proves that each new prompt clears the
        // box and does not inherit an earlier choice.
        window->set_cert_trust_always(true);
        auto store = TrustStore::open_in(home.data_dir());
        // The handler runs on the session thread and holds only a weak handle, so it does not keep
        // the window alive.
        const WeakWindow weak = window->weak();
        const tofu::PromptHandler ask = [weak](const CertPrompt& p) {
            return prompt_certificate_trust(weak, p);
        };
        std::string rejection;
        // The thread uses the store, the handler and the rejection text by reference. All of them
        // are declared before it, so its destructor joins while they still exist.
        SessionThread session(
            [&] { return store->verify_or_pin("127.0.0.1", 3389, kFpA, "", "CN=ca", ask, &rejection); });

        // Runs the event loop, without which the dialog requested from the other thread would
        // never appear.
        ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); })) << c.pressed;
        EXPECT_EQ(window->cert_host(), "127.0.0.1:3389");
        EXPECT_EQ(window->cert_fingerprint(), kFpA);
        // The empty subject is replaced by a readable text on screen, while the row stored later
        // keeps it empty.
        EXPECT_EQ(window->cert_subject(), "(not provided)");
        EXPECT_EQ(window->cert_issuer(), "CN=ca");
        EXPECT_FALSE(window->cert_changed());
        EXPECT_FALSE(window->cert_trust_always());
        // The session must still be blocked: showing the dialog alone decides nothing.
        EXPECT_FALSE(session.done());

        press(*window, c.pressed);
        // The thread is joined here, so the rejection text can be read afterwards without a race.
        EXPECT_EQ(session.finish(), c.result) << c.pressed;
        EXPECT_EQ(rejection,
                  c.result == 0
                      ? "Connection cancelled: the certificate presented by 127.0.0.1 was not trusted."
                      : "")
            << c.pressed;
        EXPECT_EQ(rows(home.data_dir()), c.stored) << c.pressed;
        EXPECT_FALSE(window->cert_dialog_visible());
    }
}

// A copied subject and issuer must not hide that the fingerprint is another one: the window gets
// the warning flag and the presented fingerprint.
TEST(CertificatePrompt, ChangedCertificateIsShownAsChanged) {
    TempHome home;
    // The empty host and zero port in the row are ignored; the pin is stored under the arguments
    // given before it.
    write_old_pin(home.data_dir(), "10.1.1.1", 3389, {"", 0, kFpA, "CN=srv", "CN=ca", 0});
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    auto store = TrustStore::open_in(home.data_dir());
    const WeakWindow weak = window->weak();
    const tofu::PromptHandler ask = [weak](const CertPrompt& p) { return prompt_certificate_trust(weak, p); };
    // A self-made certificate copying the pinned subject and issuer.
    SessionThread session(
        [&] { return store->verify_or_pin("10.1.1.1", 3389, kFpB, "CN=srv", "CN=ca", ask, nullptr); });
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    EXPECT_TRUE(window->cert_changed());
    EXPECT_EQ(window->cert_fingerprint(), kFpB);
    EXPECT_EQ(window->cert_subject(), "CN=srv");
    press(*window, 0);
    EXPECT_EQ(session.finish(), 0u);
    // Refusing a changed certificate leaves the old pin in place, so the known server is still
    // recognised next time.
    EXPECT_EQ(rows(home.data_dir())[0].fingerprint, kFpA);
}

// The dialog updates are queued on the test thread, while sessions wait on their own threads. By
// holding the queue back, the test makes the first dialog appear when its prompt is already over
// and a second one is waiting.
TEST(CertificatePrompt, StaleAnswerNeverReachesANewerPrompt) {
    TempHome home;
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    auto store = TrustStore::open_in(home.data_dir());
    const WeakWindow weak = window->weak();
    const tofu::PromptHandler ask = [weak](const CertPrompt& p) { return prompt_certificate_trust(weak, p); };

    // The first prompt runs out of time before its dialog is even drawn.
    {
        // The zero time-out lasts only for this block, so the second session below waits with the
        // standard one. It is declared before the thread and is therefore restored only after the
        // thread has ended.
        PromptTimeout no_wait(std::chrono::milliseconds(0));
        std::string rejection;
        SessionThread first(
            [&] { return store->verify_or_pin("first.example", 3389, kFpA, "", "", ask, &rejection); });
        // The event loop must not run here, or the first dialog would be drawn and hidden before
        // the second session asks.
        ASSERT_TRUE(wait_without_events([&] { return first.done(); }));
        // Uses join and not finish, because finish would run the event loop and empty the queue.
        EXPECT_EQ(first.join(), 0u);
        EXPECT_EQ(rejection,
                  "Connection cancelled: the certificate presented by first.example was not trusted.");
    }
    // A second session is waiting for its own answer while the first dialog is still queued.
    const auto before = CERT_PROMPT_RESPONSE.pending();
    // The prompt that ran out has left nothing behind, so a pending prompt seen from here on can
    // only be the second one.
    EXPECT_EQ(before, 0u);
    SessionThread second(
        [&] { return store->verify_or_pin("second.example", 3389, kFpB, "", "", ask, nullptr); });
    // From this point the second prompt is open, but its dialog update is still queued behind the
    // first.
    ASSERT_TRUE(wait_without_events([&] { return CERT_PROMPT_RESPONSE.pending() != 0; }));

    // The user presses "always trust" on the first dialog the moment it appears.
    std::vector<std::string> shown;
    bool pressed_stale = false;
    // The slot runs inside the change of visibility, so the press happens before any other queued
    // update can be handled.
    QObject::connect(window->state(), &WindowState::cert_dialog_visible_changed, [&] {
        // The press below hides the dialog and so calls this again; that inner call has to return
        // without doing anything.
        if (!window->cert_dialog_visible())
            return;
        shown.push_back(window->cert_host());
        if (!pressed_stale) {
            // Set before pressing, so that the second dialog is only recorded and stays open for
            // the checks below.
            pressed_stale = true;
            press(*window, 1);
        }
    });
    // Host and visibility are checked together, because the first dialog is visible for a moment
    // too.
    ASSERT_TRUE(wait_until(
        [&] { return window->cert_host() == "second.example:3389" && window->cert_dialog_visible(); }));
    EXPECT_EQ(shown, (std::vector<std::string>{"first.example:3389", "second.example:3389"}));
    // The "always trust" press reached nobody: the second session still waits and no host was
    // pinned.
    EXPECT_FALSE(second.done());
    EXPECT_TRUE(rows(home.data_dir()).empty());

    // Only this press, made on the second dialog, counts, and it accepts for the session without
    // storing a pin.
    press(*window, 2);
    EXPECT_EQ(second.finish(), 2u);
    EXPECT_TRUE(rows(home.data_dir()).empty());
}

TEST(CertificatePrompt, TimedOutDialogIsHiddenAndItsAnswerDropped) {
    TempHome home;
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    auto store = TrustStore::open_in(home.data_dir());
    const WeakWindow weak = window->weak();
    const tofu::PromptHandler ask = [weak](const CertPrompt& p) { return prompt_certificate_trust(weak, p); };
    // With no time to wait, the prompt ends at once, while its dialog may still be waiting to be
    // shown.
    PromptTimeout no_wait(std::chrono::milliseconds(0));

    std::vector<bool> visibility;
    QObject::connect(window->state(), &WindowState::cert_dialog_visible_changed,
                     [&] { visibility.push_back(window->cert_dialog_visible()); });
    SessionThread session(
        [&] { return store->verify_or_pin("127.0.0.1", 3389, kFpA, "", "", ask, nullptr); });
    // A prompt that runs out counts as a refusal, so no one has to answer for the session to end.
    EXPECT_EQ(session.finish(), 0u);
    // The session can finish before the window has handled its updates, so the loop runs on until
    // both changes, shown and hidden, have arrived.
    ASSERT_TRUE(wait_until([&] { return visibility.size() == 2; }));
    EXPECT_EQ(visibility, (std::vector<bool>{true, false}));

    // A late press on the (now hidden) dialog changes nothing.
    window->state()->certificate_response(1);
    // The late press neither opens a prompt nor is kept for the next one.
    EXPECT_EQ(CERT_PROMPT_RESPONSE.pending(), 0u);
    EXPECT_TRUE(rows(home.data_dir()).empty());
}

// Two sessions ask at the same time, but the store lets one finish before the other may ask. Which
// one comes first is up to the threads, so the test reads the host from the dialog and does not
// assume an order.
TEST(CertificatePrompt, TwoSessionsAreAnsweredOneAfterAnother) {
    TempHome home;
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    auto store = TrustStore::open_in(home.data_dir());
    const WeakWindow weak = window->weak();
    std::atomic<int> asking{0};
    std::atomic<int> most_asking{0};
    const tofu::PromptHandler ask = [&, weak](const CertPrompt& p) {
        // Counts the handler calls in progress; the store is expected to keep this at one.
        const int now = ++asking;
        int seen = most_asking.load();
        // Raises the recorded maximum without a lock. When another thread changes the value in
        // between, the exchange fails and loads the new value into seen, and the loop compares
        // again.
        while (now > seen && !most_asking.compare_exchange_weak(seen, now)) {
        }
        const TrustChoice choice = prompt_certificate_trust(weak, p);
        // Lowered only once the answer is there, so the count covers the whole time that a dialog
        // is open.
        --asking;
        return choice;
    };
    SessionThread a([&] { return store->verify_or_pin("a.example", 3389, kFpA, "", "", ask, nullptr); });
    SessionThread b([&] { return store->verify_or_pin("b.example", 3389, kFpB, "", "", ask, nullptr); });

    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    const std::string first = window->cert_host();
    press(*window, 1);
    // The press above has already hidden the first dialog, so a visible one can only belong to the
    // other session.
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    const std::string second = window->cert_host();
    EXPECT_NE(first, second);
    press(*window, 0);

    const uint32_t ra = a.finish();
    const uint32_t rb = b.finish();
    // Two prompts never overlapped, although both threads were started before the first dialog was
    // answered.
    EXPECT_EQ(most_asking.load(), 1);
    // Whichever asked first was pinned, the other refused.
    EXPECT_EQ(first == "a.example:3389" ? std::pair(ra, rb) : std::pair(rb, ra), std::pair(1u, 0u));
    const auto stored = rows(home.data_dir());
    ASSERT_EQ(stored.size(), 1u);
    // The single pin belongs to the host that was answered with 1; the refused one left no row.
    EXPECT_EQ(stored[0].host + ":3389", first);
}

// A session closed while its certificate is asked about stops waiting at once: the answer is a refusal, the
// dialog goes, the store is free for the next session, and a press on the gone dialog reaches nothing.
TEST(CertificatePrompt, ClosedSessionEndsItsPromptAsARefusal) {
    TempHome home;
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    auto store = TrustStore::open_in(home.data_dir());
    const WeakWindow weak = window->weak();
    const tofu::PromptHandler ask = [weak](const CertPrompt& p) { return prompt_certificate_trust(weak, p); };
    // Shared between the test and the waiting session, so that stopping it here wakes the prompt
    // over there.
    auto stop = std::make_shared<StopSignal>();
    // Captures only this target, from warnings upwards, so the counts below are not disturbed by
    // other messages.
    LogCapture log("NorvakRDP::security::tofu=warn");
    SessionThread session(
        [&] { return store->verify_or_pin("127.0.0.1", 3389, kFpA, "", "", ask, nullptr, stop); });
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    stop->stop();
    // The session ends without any button being pressed.
    EXPECT_EQ(session.finish(), 0u);
    // The session thread cannot change the window itself, so the dialog may vanish a little after
    // the result and the loop has to run for it.
    EXPECT_TRUE(wait_until([&] { return !window->cert_dialog_visible(); }));
    EXPECT_EQ(CERT_PROMPT_RESPONSE.pending(), 0u);
    EXPECT_EQ(log.count("TOFU: certificate for 127.0.0.1:3389 refused: its session was closed before an answer"), 1u);
    // Closing a session is logged with its own message, so the log does not claim that the user
    // refused.
    EXPECT_EQ(log.count("user declined"), 0u);
    window->state()->certificate_response(1);
    EXPECT_TRUE(rows(home.data_dir()).empty());

    // A session already closed is not asked at all.
    SessionThread closed(
        [&] { return store->verify_or_pin("127.0.0.1", 3389, kFpA, "", "", ask, nullptr, stop); });
    // The signal stays stopped once it has been raised, so using it again stands for a session
    // that was closed before it asked.
    EXPECT_EQ(closed.finish(), 0u);
    EXPECT_FALSE(window->cert_dialog_visible());
}

// The store decides for one session at a time; one closed while it waits for its turn behind another
// session's prompt stops waiting at once, and the other session's decision goes on.
TEST(CertificatePrompt, ClosedSessionStopsWaitingForItsTurn) {
    TempHome home;
    auto store = TrustStore::open_in(home.data_dir());
    // The first flag tells the test that the handler has been entered; the second lets the handler
    // return. Together they hold the store busy for as long as the test needs.
    std::atomic<bool> asking{false}, release{false};
    const tofu::PromptHandler ask = [&](const CertPrompt&) {
        asking = true;
        // Blocks the first session inside its prompt, and with it the store's turn, without
        // needing a window.
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return TrustChoice::AcceptOnce;
    };
    SessionThread first([&] { return store->verify_or_pin("a.example", 3389, kFpA, "", "", ask, nullptr); });
    // The second session may start only once the first holds the turn, or it could be asked first.
    ASSERT_TRUE(wait_without_events([&] { return asking.load(); }));
    auto stop = std::make_shared<StopSignal>();
    SessionThread second([&] { return store->verify_or_pin("b.example", 3389, kFpB, "", "", ask, nullptr, stop); });
    // Gives the second session time to reach its wait. It must still be waiting then, since the
    // first one has not been answered.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second.done());
    stop->stop();
    // One second is the limit for noticing the signal. The first session is still blocked, so the
    // second can end only by giving up its turn.
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!second.done() && std::chrono::steady_clock::now() < by)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(second.done());
    EXPECT_EQ(second.join(), 0u);
    // Stopping one session must not disturb the other, whose prompt is still open.
    EXPECT_FALSE(first.done());
    // Must come before finish, because the handler returns only after this flag is set.
    release = true;
    EXPECT_EQ(first.finish(), 2u);
}

// The only test that touches the process-wide store and handler: both are set once per process.
TEST(ProcessWide, VerifyOrPinUsesTheDataDirectoryAndTheFirstHandler) {
    // The home must exist before the first call below, because the process-wide store takes its
    // directory from the data directory.
    TempHome home;
    auto window = MainWindow::create_headless();
    window->on_certificate_response(on_certificate_response);
    // The first handler stays for the rest of the process but holds the window weakly, so it may
    // outlast this test.
    tofu::set_prompt_handler(
        [weak = window->weak()](const CertPrompt& p) { return prompt_certificate_trust(weak, p); });
    tofu::set_prompt_handler([](const CertPrompt&) { return TrustChoice::AcceptAndPin; }); // dropped

    std::string rejection;
    // Calls the process-wide entry, which takes neither a store nor a handler. The dialog and the
    // refusal show that the first handler is in use, since the second would have accepted without
    // a dialog.
    SessionThread refused(
        [&] { return tofu::verify_or_pin("192.168.7.7", 3389, kFpA, "CN=srv", "CN=ca", &rejection); });
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    press(*window, 0);
    EXPECT_EQ(refused.finish(), 0u);
    EXPECT_EQ(rejection, "Connection cancelled: the certificate presented by 192.168.7.7 was not trusted.");

    // The same certificate is asked about again, because a refusal is not remembered.
    SessionThread pinned(
        [&] { return tofu::verify_or_pin("192.168.7.7", 3389, kFpA, "CN=srv", "CN=ca", nullptr); });
    ASSERT_TRUE(wait_until([&] { return window->cert_dialog_visible(); }));
    press(*window, 1);
    EXPECT_EQ(pinned.finish(), 1u);
    // The pin is found in this test's data directory, which shows where the process-wide store was
    // opened.
    EXPECT_EQ(rows(home.data_dir()), (std::vector<Row>{{"192.168.7.7", 3389, kFpA, "CN=srv", "CN=ca", 0}}));

    // Pinned now: no dialog, answered on this thread.
    EXPECT_EQ(tofu::verify_or_pin("192.168.7.7", 3389, kFpA, "CN=srv", "CN=ca", nullptr), 1u);
    // The call above ran on the thread that would also have to draw the dialog, so it could only
    // return at once because the pin answered it.
    EXPECT_FALSE(window->cert_dialog_visible());
}
