// The sign-in child window under a real X server: the executable run with "--mfa-auth" on local pages.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "support/background_process.h"
#include "support/process.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace {

// Test pages navigate here with a query appended. The child is expected to end the sign-in at this
// address and take the code from that query.
const std::string kRedirect = "https://login.microsoftonline.com/common/oauth2/nativeclient";

// As the parent starts it, minus the parent: the same two WebKit switches.
const std::map<std::string, std::optional<std::string>> kChildEnv = {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                                                     {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                                                     {"NORVAK_RDP_LOG", "trace"}};

// The script is pasted in unescaped, so it must not contain a closing script tag.
std::string page(const std::string& script) {
    return "<html><body><script>" + script + "</script></body></html>\n";
}

// The URL lands inside a double-quoted JavaScript string, so it must hold no double quote or
// backslash. A relative one such as "second.html" resolves against the address of the page that
// runs the script.
std::string go(const std::string& url) {
    return page("location.href = \"" + url + "\";");
}

// The newline put in front lets the first line match too. Only whole, newline-terminated lines
// count: "A=1" is found in "A=1\n" but not in "A=12\n" or in an unterminated "A=1".
bool has_line(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class SignInWindow : public ::testing::Test {
  protected:
    // A fatal failure here makes Google Test skip the test body, so no child is started without a
    // display.
    void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-xvfb"; }

    TempHome home;
    // Built from home, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path pages = home.path() / "pages";

    // The temporary stream closes at the end of its statement, so the content is on disk before
    // the URL is returned.
    std::string write_page(const std::string& name, const std::string& content) {
        fs::create_directories(pages);
        std::ofstream(pages / name) << content;
        return "file://" + (pages / name).string();
    }

    ProcessResult run_child(const std::string& url) {
        return run_process({NORVAK_BINARY, "--mfa-auth", url}, kChildEnv, 120000);
    }
};

} // namespace

TEST_F(SignInWindow, RedirectsPrintTheCode) {
    // The server comes first because its port is part of the served URL. The pages need to exist
    // only once a child asks for them.
    BackgroundProcess http(
        {"/usr/bin/python3", NORVAK_TEST_SUPPORT_DIR "/local_page_server.py", pages.string()});
    ASSERT_NE(http.port(), 0);
    const std::string served = "http://127.0.0.1:" + std::to_string(http.port()) + "/served.html";
    write_page("served.html", go(kRedirect + "?code=from-served"));
    write_page("second.html", go(kRedirect + "?code=from-second"));
    write_page("contains.html", go(kRedirect + "?code=contained"));
    // Sends the page's own query back as the code. Encoding it turns "?scope=a%20b%2Fc" into
    // "%3Fscope%3Da%2520b%252Fc", so the child's single decoding gives back exactly what the page
    // saw.
    write_page("echo.html",
               page("location.href = \"" + kRedirect + "?code=\" + encodeURIComponent(location.search);"));

    // Building the table writes the remaining pages, so all are in place before the first run. Two
    // rows spell out their start URL because a query has to follow the file name.
    const struct {
        const char* name;
        std::string start;
        std::string out;
    } rows[] = {
        {"encoded plus", write_page("plus.html", go(kRedirect + "?code=a%2Bb&state=x")), "MFA_TOKEN=a+b\n"},
        {"plain code", write_page("abc.html", go(kRedirect + "?code=abc&state=x")), "MFA_TOKEN=abc\n"},
        {"plus is a space", write_page("space.html", go(kRedirect + "?code=a+b")), "MFA_TOKEN=a b\n"},
        {"first of two codes", write_page("two.html", go(kRedirect + "?code=one&code=two")),
         "MFA_TOKEN=one\n"},
        {"app redirect", write_page("appx.html", go("ms-appx-web://Microsoft.AAD.BrokerPlugin/x?code=appx")),
         "MFA_TOKEN=appx\n"},
        {"another local page loads", write_page("first.html", go("second.html")), "MFA_TOKEN=from-second\n"},
        {"a page on 127.0.0.1 loads", write_page("to-served.html", go(served)), "MFA_TOKEN=from-served\n"},
        {"redirect address later in the URL",
         "file://" + (pages / "contains.html").string() + "?next=" + kRedirect, "MFA_TOKEN=contained\n"},
        {"start URL unchanged", "file://" + (pages / "echo.html").string() + "?scope=a%20b%2Fc",
         "MFA_TOKEN=?scope=a%20b%2Fc\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = run_child(row.start);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.out);
        // The result belongs on standard output alone, even with trace logging on.
        EXPECT_EQ(r.err.find("MFA_"), std::string::npos) << r.err;
    }
}

TEST_F(SignInWindow, RedirectWithoutCodeFails) {
    auto r =
        run_child(write_page("denied.html", go(kRedirect + "?error=access_denied&error_description=no")));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has_line(r.err, "MFA_ERROR=Failed to get token")) << r.err;
}

TEST_F(SignInWindow, ClosingTheWindowCancels) {
    const std::string start = write_page("wait.html", "<html><body>Sign in here</body></html>\n");
    // The shell hands its process id on to the child by exec, so the closer can tell its window apart.
    const std::string pid_file = (home.path() / "child.pid").string();
    // Filled by the runner thread, so it may be read only after the join.
    ProcessResult child;
    std::thread runner([&] {
        // With "sh -c" the arguments after the script start at $0: the pid file, then the binary
        // as $1 and the start URL as $2.
        child = run_process({"/bin/sh", "-c", "echo $$ > \"$0\"; exec \"$1\" --mfa-auth \"$2\"", pid_file,
                             NORVAK_BINARY, start},
                            kChildEnv, 120000);
    });
    // Runs while the other thread is blocked in run_process, since this page never navigates and
    // the window stays open until it is closed.
    auto closer = run_process({"/usr/bin/python3", NORVAK_TEST_SUPPORT_DIR "/close_window.py",
                               "Secure Login - Microsoft Entra ID", pid_file},
                              {}, 120000);
    runner.join();
    EXPECT_EQ(closer.status, 0) << closer.err;
    EXPECT_TRUE(has_line(closer.out, "CLASS com.norvak.NorvakRDP com.norvak.NorvakRDP")) << closer.out;
    EXPECT_TRUE(has_line(closer.out, "SIZE 400x600")) << closer.out;
    EXPECT_TRUE(has_line(closer.out, "ICON 256x256")) << closer.out; // the built-in icon
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.out, "");
    EXPECT_TRUE(has_line(child.err, "MFA_ERROR=USER_CANCELLED")) << child.err;
}

TEST_F(SignInWindow, NoDisplayIsReportedAndNothingElseRuns) {
    // Both variables have to go, as GTK could still open a display through either one.
    auto r = run_process(
        {NORVAK_BINARY, "--mfa-auth", "file:///nonexistent.html"},
        {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"NORVAK_RDP_LOG", "trace"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, ""); // no log output in this mode, even with the log filter asking for everything
    EXPECT_TRUE(has_line(r.err, "MFA_ERROR=Failed to initialize GTK: no display is available")) << r.err;
    EXPECT_FALSE(fs::exists(home.path() / "data" / "norvakrdp"));
}
