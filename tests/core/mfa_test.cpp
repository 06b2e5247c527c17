// The Entra ID token flow: PKCE, URL and form rules, the child's environment, and the whole access-token
// answer driven with a stand-in sign-in child and a loopback HTTPS token endpoint.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <freerdp/freerdp.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base64.h"
#include "log.h"
#include "rdp/mfa.h"
#include "rdp/mfa_text.h"
#include "support/log_capture.h"
#include "text.h"
#include "support/background_process.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;
using namespace rdp::mfa;

namespace {

// Two kinds of check live here. The table tests hold pure functions against fixed input and
// output. The TokenFlow tests run the whole path: start() launches the token endpoint and writes
// the child's script, answer_token_request() runs that script, takes the code from its MFA_TOKEN
// line and posts it with the PKCE verifier. Script and endpoint leave files in the temporary home,
// which the test reads once the answer is back, next to the returned token and the captured log. A
// file left from an earlier round would count as evidence of the present one, so tests that loop
// must mind what is still there.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The messages logged at ERROR, with their targets: "target: message".
std::vector<std::string> errors(const LogCapture& log) {
    std::vector<std::string> out;
    for (const auto& l : log.lines()) {
        // The level is searched with its spaces, and at + 7 skips exactly these 7 characters, so
        // the rest starts at the target.
        const auto at = l.find(" ERROR ");
        if (at != std::string::npos)
            out.push_back(l.substr(at + 7));
    }
    return out;
}

// Only digits and hyphens, which both encodings leave alone, so expected URLs and bodies can
// splice it in as it is.
const std::string kClientId = "00000000-1111-2222-3333-444444444444";


// The RFC's own example pins both steps: 32 bytes give 43 characters of base64url without padding,
// and the challenge is the SHA-256 of the verifier's text, not of the 32 bytes behind it.
TEST(Pkce, Rfc7636AppendixB) {
    const unsigned char random[32] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                      125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                      191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
    const std::string verifier =
        base64::encode_url(std::string_view(reinterpret_cast<const char*>(random), 32));
    EXPECT_EQ(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce_challenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Both halves are base64url of 32 bytes: 256 bits at 6 bits a character need 43 characters. The
// challenge is computed again from the verifier, because a pair whose halves do not belong
// together would only be refused later, at the token endpoint.
TEST(Pkce, FreshPairsOfUrlSafeText) {
    auto a = generate_pkce_pair();
    auto b = generate_pkce_pair();
    ASSERT_TRUE(a.ok() && b.ok());
    for (const auto* pair : {&a.value(), &b.value()}) {
        EXPECT_EQ(pair->verifier.size(), 43u);
        EXPECT_EQ(pair->challenge.size(), 43u);
        EXPECT_EQ(pair->challenge, pkce_challenge(pair->verifier.view()));
        for (char c : std::string(pair->verifier.view()) + pair->challenge)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
    }
    EXPECT_NE(a->verifier.view(), b->verifier.view());
}

// Only the scope is percent-encoded here, with its space as %20 and not as a plus sign; the
// redirect address goes in with its colon and slashes bare. The whole text is compared, so the
// order of the parameters is fixed too.
TEST(AuthorizeUrl, BuiltByConcatenation) {
    EXPECT_EQ(
        build_authorize_url("login.example.test", "a85cf173-4192-42f8-81fa-777a763e6e2c",
                            "ms-device-service://termsrv.wvd.microsoft.com/name/my host/user_impersonation",
                            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"),
        "https://login.example.test/common/oauth2/v2.0/authorize"
        "?client_id=a85cf173-4192-42f8-81fa-777a763e6e2c"
        "&response_type=code&redirect_uri=https://login.example.test/common/oauth2/nativeclient"
        "&scope=ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fmy%20host%2Fuser_impersonation"
        "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256");
}

TEST(AuthorizeUrl, ProductionSettings) {
    const auto& s = production_sign_in_settings();
    EXPECT_EQ(s.identity_host, "login.microsoftonline.com");
    // An ASSERT, since the loop below reads all 36 positions.
    ASSERT_EQ(s.client_id.size(), 36u);
    for (size_t i = 0; i < 36; ++i) {
        const char c = s.client_id[i];
        // Groups of 8, 4, 4, 4 and 12 lower-case hex digits put the hyphens at 8, 13, 18 and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(c, '-');
        else
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
    }
    EXPECT_EQ(s.ca_file, "");
    EXPECT_EQ(s.child_program, "");
    EXPECT_EQ(s.request_limit, std::chrono::seconds(30));
}

// The two encodings part in three places: a space is %20 in a URL and + in a form, ~ is kept only
// in a URL, and * only in a form. A real plus sign becomes %2B in both, so it cannot be read back
// as a space. Other text goes byte by byte. The row with the NUL byte gives its length of 3, since
// a plain literal would end at the first byte.
TEST(Encoding, UrlAndFormTables) {
    const struct {
        std::string in, url, form;
    } cases[] = {
        {"AZaz09", "AZaz09", "AZaz09"},
        {"-._~*", "-._~%2A", "-._%7E*"},
        {"a b+c", "a%20b%2Bc", "a+b%2Bc"},
        {"=&%/:?#", "%3D%26%25%2F%3A%3F%23", "%3D%26%25%2F%3A%3F%23"},
        {"\xC3\xA9", "%C3%A9", "%C3%A9"},
        {std::string("\x00\x7F\xFF", 3), "%00%7F%FF", "%00%7F%FF"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_encode(c.in), c.url) << c.in;
        rdp::SecretString form;
        form_encode_into(c.in, form);
        EXPECT_EQ(form.view(), c.form) << c.in;
    }
}

// One pass only: %2541 becomes %41 and must not go on to become A. A plus sign stays, as this is
// not form decoding, and an escape that is cut short or has no hex digits is kept as text. Hex
// digits may be in either case.
TEST(Encoding, ScopeDecodedOnce) {
    const struct {
        std::string given, decoded;
    } cases[] = {
        {"ms-device-service%3A%2F%2Fhost%2Fuser_impersonation",
         "ms-device-service://host/user_impersonation"},
        {"a%20b", "a b"},
        {"a+b", "a+b"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"%2541", "%41"},
        {"%c3%a9", "\xC3\xA9"},
        {"bad%FFbyte", "bad%FFbyte"}, // decoding gives invalid UTF-8: kept as given
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_scope(c.given), c.decoded) << c.given;
}

// The number of replacements is part of the rule. E2 82 is a good start that breaks off, so it
// costs one; C0 AF, ED A0 80 and F4 90 80 80 go wrong at the first or second byte, so each of
// their bytes costs one. F4 90 would lie above U+10FFFF, the last code point.
TEST(Encoding, Utf8Lossy) {
    // The literals with \xFF are split before the b, because a hex escape takes in every hex digit
    // that follows and b is one.
    const struct {
        std::string in, out;
        bool valid;
    } cases[] = {
        {"plain", "plain", true},
        {"\xC3\xA9", "\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         false},
        {"\xE2\x82", "\xEF\xBF\xBD", false},                             // truncated: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                 // overlong: each byte
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false}, // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::utf8_lossy(c.in), c.out);
        EXPECT_EQ(text::is_valid_utf8(c.in), c.valid);
    }
}

// The redirect address counts only at the start of the URL, so a page that carries it in its query
// is not caught. Case matters in scheme and path alike. The bare address is caught even though it
// brings no code; code_from_redirect() then has nothing to return.
TEST(Redirect, CaughtNavigations) {
    const std::string redirect = "https://login.microsoftonline.com/common/oauth2/nativeclient";
    const struct {
        std::string url;
        bool caught;
    } cases[] = {
        {redirect + "?code=abc&state=x", true},
        {redirect, true},
        {"ms-appx-web://Microsoft.AAD.BrokerPlugin/x?code=1", true},
        {"https://login.microsoftonline.com/common/oauth2/v2.0/authorize?client_id=x", false},
        {"https://login.microsoftonline.com/other?next=" + redirect, false},
        {"HTTPS://login.microsoftonline.com/common/oauth2/nativeclient?code=1", false},
        {"https://login.microsoftonline.com/common/oauth2/NativeClient?code=1", false},
        {"file:///tmp/page.html", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_sign_in_redirect(c.url, redirect), c.caught) << c.url;
}

// The query is read as form data: + is a space, %2B a plus sign, and names are decoded before they
// are compared, so c%6Fde matches while Code does not. The first of several codes wins. Anything
// after # is left out, and text that is not an absolute URL with a host gives no code.
TEST(Redirect, CodeFromQuery) {
    const std::string base = "https://login.microsoftonline.com/common/oauth2/nativeclient";
    const struct {
        std::string url;
        // An empty code and no code are different answers: `?code=` and `?code` give an empty
        // text, a query without the name gives nullopt.
        std::optional<std::string> code;
    } cases[] = {
        {base + "?code=abc&state=x", "abc"},
        {base + "?state=x&code=first&code=second", "first"},
        {base + "?code=a%2Bb", "a+b"},
        {base + "?code=a+b", "a b"},
        {base + "?code=", ""},
        {base + "?code", ""},
        {base + "?&&code=z", "z"},
        {base + "?Code=upper", std::nullopt},
        {base + "?error=access_denied&error_description=declined", std::nullopt},
        {base, std::nullopt},
        {base + "#code=fragment", std::nullopt},
        {base + "?state=1#code=fragment", std::nullopt},
        {base + "?code=%FF", "\xEF\xBF\xBD"},
        {base + "?c%6Fde=encoded-name", "encoded-name"},
        {"ms-appx-web://Microsoft.AAD.BrokerPlugin/client?code=appx", "appx"},
        {"not a url?code=1", std::nullopt},
        {"https:?code=1", std::nullopt},
        {"/relative?code=1", std::nullopt},
    };
    for (const auto& c : cases) {
        auto code = code_from_redirect(c.url);
        // An ASSERT, because *c.code below may not be read when the row expects no code.
        ASSERT_EQ(code.has_value(), c.code.has_value()) << c.url;
        if (code)
            EXPECT_EQ(code->view(), *c.code) << c.url;
    }
}

TEST(ChildEnvironment, Table) {
    // The user's own value of 0 must not survive beside the forced 1: the old entry goes and the
    // new one is added at the end. Without APPDIR the GTK_PATH is the user's and stays.
    const std::vector<std::string> plain = {"HOME=/h", "WEBKIT_DISABLE_COMPOSITING_MODE=0", "GTK_PATH=/g"};
    EXPECT_EQ(child_environment(plain),
              (std::vector<std::string>{"HOME=/h", "GTK_PATH=/g", "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                        "WEBKIT_DISABLE_DMABUF_RENDERER=1"}));

    // With APPDIR set, the library and module variables go by name, whatever their value: /a is
    // not inside the bundle and is dropped all the same. GTK_THEME stays, so the GTK_ prefix alone
    // is no reason to drop one. LD_LIBRARY_PATH is built anew with the system's directories ahead
    // of the bundle's, so that the child finds the system's libraries first.
    const std::vector<std::string> bundle = {"APPDIR=/tmp/.mount_x",
                                             "LD_LIBRARY_PATH=/tmp/.mount_x/lib",
                                             "GTK_PATH=/a",
                                             "GIO_MODULE_DIR=/a",
                                             "GIO_EXTRA_MODULES=/a",
                                             "GDK_PIXBUF_MODULE_FILE=/a",
                                             "GDK_PIXBUF_MODULEDIR=/a",
                                             "GSETTINGS_SCHEMA_DIR=/a",
                                             "GTK_IM_MODULE_FILE=/a",
                                             "GTK_EXE_PREFIX=/a",
                                             "GTK_DATA_PREFIX=/a",
                                             "GTK_THEME=Adwaita",
                                             "PATH=/usr/bin"};
    EXPECT_EQ(child_environment(bundle),
              (std::vector<std::string>{
                  "APPDIR=/tmp/.mount_x", "GTK_THEME=Adwaita", "PATH=/usr/bin",
                  "WEBKIT_DISABLE_COMPOSITING_MODE=1", "WEBKIT_DISABLE_DMABUF_RENDERER=1",
                  "LD_LIBRARY_PATH=/usr/lib64:/usr/lib/x86_64-linux-gnu:/usr/lib:/tmp/.mount_x/usr/lib"}));

    // An APPDIR that is not valid text is not a bundle.
    const std::vector<std::string> bad = {"APPDIR=/tmp/\xFF", "GTK_PATH=/g"};
    EXPECT_EQ(child_environment(bad), (std::vector<std::string>{"APPDIR=/tmp/\xFF", "GTK_PATH=/g",
                                                                "WEBKIT_DISABLE_COMPOSITING_MODE=1",
                                                                "WEBKIT_DISABLE_DMABUF_RENDERER=1"}));
}

TEST(TokenRequest, BodyPairsInOrder) {
    // The five pairs that all three calls send. The scope is passed in decoded and form-encoded
    // here, so its space becomes +, and the code c+1/2 becomes c%2B1%2F2.
    const std::string head =
        "client_id=" + kClientId +
        "&grant_type=authorization_code&scope=ms-device-service%3A%2F%2Fh%2Fu+x"
        "&code=c%2B1%2F2&redirect_uri=https%3A%2F%2Fid.test%2Fcommon%2Foauth2%2Fnativeclient";
    const std::string redirect = "https://id.test/common/oauth2/nativeclient";
    const std::string scope = "ms-device-service://h/u x";
    EXPECT_EQ(token_request_body(kClientId, scope, "c+1/2", redirect, std::nullopt, "ver-ifier_~").view(),
              head + "&code_verifier=ver-ifier_%7E");
    // req_cnf goes in before code_verifier. An optional that is not set leaves out its whole pair,
    // name included, instead of sending an empty value.
    EXPECT_EQ(token_request_body(kClientId, scope, "c+1/2", redirect, "{\"kid\":\"k 1\"}", "v").view(),
              head + "&req_cnf=%7B%22kid%22%3A%22k+1%22%7D&code_verifier=v");
    EXPECT_EQ(token_request_body(kClientId, scope, "c+1/2", redirect, std::nullopt, std::nullopt).view(),
              head);
}

TEST(Secret, WipedBuffersAreEmpty) {
    // 52 characters, past what a string keeps inside itself, so the move below has to deal with a
    // heap buffer; the 200 appended ones make 252.
    rdp::SecretString s("a secret that is longer than any small-string buffer");
    s.append(std::string(200, 'x'));
    EXPECT_EQ(s.size(), 252u);
    rdp::SecretString moved(std::move(s));
    // Read after the move on purpose. A plain std::string promises only some valid state here,
    // while SecretString must leave nothing behind in the source.
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(moved.size(), 252u);
    moved.wipe();
    EXPECT_TRUE(moved.empty());
}

// The whole token answer: a stand-in sign-in child (a shell script that records how it was started) and a
// token endpoint served over TLS on 127.0.0.1 with a throw-away CA.
class TokenFlow : public ::testing::Test {
  protected:
    // Must stay first: members are set up in the order of declaration, and the certificate and the
    // paths below are built from this one. The server, declared last, is destroyed first, while
    // the directory is still there.
    TempHome home;
    TestCa ca = make_test_ca(home.path().string());
    // Written by the endpoint when a request arrives, so its mere existence shows that the flow
    // got as far as the token exchange.
    fs::path record = home.path() / "request.json";
    // One argument to a line, written by the script before it does anything else; no such file
    // means that the child never ran.
    fs::path child_args = home.path() / "child_args";
    fs::path child_env = home.path() / "child_env";
    // Held by the fixture because the endpoint must outlive start(): the request comes later, and
    // tests ask for its port.
    std::unique_ptr<BackgroundProcess> server;

    // `reply`: a status and a body, or a status of 0 for an endpoint that reads the request and never
    // answers.
    SignInSettings start(int status, const std::string& body, const std::string& child_body) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         NORVAK_TEST_SUPPORT_DIR "/token_server.py",
                                         "--cert",
                                         ca.cert_file,
                                         "--key",
                                         ca.key_file,
                                         "--record",
                                         record.string(),
                                         "--status",
                                         std::to_string(status == 0 ? 200 : status),
                                         "--body",
                                         body};
        // The 0 is a mark of this helper and no HTTP status: the endpoint is given 200 and told by
        // --hang to keep the answer back.
        if (status == 0)
            argv.push_back("--hang");
        // A second call starts the new endpoint before the old one is let go, and its port may
        // differ, so each call's own settings must be used. Tests that loop reset the server at
        // the end of a round.
        server = std::make_unique<BackgroundProcess>(argv);
        EXPECT_NE(server->port(), 0);

        const fs::path script = home.path() / "child.sh";
        // The stream is a temporary that closes at the end of this statement. Linux refuses to run
        // a file that is still open for writing, so the script must be closed before the sign-in
        // starts it. Arguments and environment are recorded ahead of child_body, which may exit or
        // kill the shell.
        std::ofstream(script) << "#!/bin/sh\n"
                              << "printf '%s\\n' \"$@\" > '" << child_args.string() << "'\n"
                              << "env > '" << child_env.string() << "'\n"
                              << child_body << "\n";
        // The script is started as a program, which needs the execute bit that a newly written
        // file lacks.
        fs::permissions(script, fs::perms::owner_all);

        SignInSettings s;
        // The authorize, redirect and token addresses are all formed from this host, so the port
        // given here leads the whole flow to the loopback endpoint.
        s.identity_host = "127.0.0.1:" + std::to_string(server->port());
        s.client_id = kClientId;
        s.ca_file = ca.ca_file;
        s.child_program = script.string();
        return s;
    }

    // Throws when there is no record to parse, so call it only after an answer that reached the
    // endpoint.
    nlohmann::json request() { return nlohmann::json::parse(read_file(record)); }
};

// Given percent-encoded, decoded once and encoded again for each use. Without the decoding the
// requests would carry %253A where the tests expect %3A.
constexpr const char* kScope =
    "ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost%2Fuser_impersonation";

TEST_F(TokenFlow, SuccessSendsTheExactRequest) {
    LogCapture log;
    // The child's output tries the line rules: noise is skipped, a doubled MFA_TOKEN= prefix is
    // taken off whole, and the first token line wins over `later`. The plus sign in the code is
    // plain text, so it has to arrive as the%2Bcode.
    auto s = start(
        200, R"({"token_type":"Bearer","access_token":"tok-1","refresh_token":"r-1"})",
        "echo 'Gtk-Message: noise'\necho 'MFA_TOKEN=MFA_TOKEN=the+code'\necho 'MFA_TOKEN=later'\nexit 0");
    char* token = nullptr;
    ASSERT_EQ(answer_token_request(s, &token, kScope, "{\"kid\":\"k1\"}"), TRUE);
    ASSERT_NE(token, nullptr);
    EXPECT_STREQ(token, "tok-1");
    // The caller owns the token and releases it with free(), so it must come from malloc() or a
    // relative of it, not from new.
    std::free(token);

    const auto req = request();
    EXPECT_EQ(req["path"], "/common/oauth2/v2.0/token");
    EXPECT_EQ(req["content_type"], "application/x-www-form-urlencoded");
    const std::string body = req["body"];
    const std::string host = "127.0.0.1%3A" + std::to_string(server->port());
    // Ends with `code_verifier=`: the verifier is random and cannot be written down here, but as
    // the last pair it is simply whatever follows this text.
    const std::string expected_head =
        "client_id=" + kClientId +
        "&grant_type=authorization_code"
        "&scope=ms-device-service%3A%2F%2Ftermsrv.wvd.microsoft.com%2Fname%2Fhost%2Fuser_impersonation"
        "&code=the%2Bcode&redirect_uri=https%3A%2F%2F" +
        host + "%2Fcommon%2Foauth2%2Fnativeclient&req_cnf=%7B%22kid%22%3A%22k1%22%7D&code_verifier=";
    // An ASSERT, because the verifier is cut out at this length and would be meaningless after a
    // different head.
    ASSERT_EQ(body.substr(0, expected_head.size()), expected_head);
    const std::string verifier = body.substr(expected_head.size());
    EXPECT_EQ(verifier.size(), 43u);

    // The child got exactly two arguments: the flag and the authorize URL whose challenge fits the verifier.
    EXPECT_EQ(
        read_file(child_args),
        "--mfa-auth\n" +
            build_authorize_url(s.identity_host, kClientId,
                                "ms-device-service://termsrv.wvd.microsoft.com/name/host/user_impersonation",
                                pkce_challenge(verifier)) +
            "\n");
    const std::string env = read_file(child_env);
    EXPECT_NE(env.find("WEBKIT_DISABLE_COMPOSITING_MODE=1\n"), std::string::npos);
    EXPECT_NE(env.find("WEBKIT_DISABLE_DMABUF_RENDERER=1\n"), std::string::npos);
    EXPECT_EQ(errors(log), std::vector<std::string>{});
    // Code, token and verifier are each enough to do harm in a log, so every captured line is
    // searched, not just the errors.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("the+code"), std::string::npos) << line;
        EXPECT_EQ(line.find("tok-1"), std::string::npos) << line;
        EXPECT_EQ(line.find(verifier), std::string::npos) << line;
    }
}

TEST_F(TokenFlow, WithoutReqCnfSixPairs) {
    // The line ends in CR LF. The code must lose the CR too, or the body would hold code=abc%0D
    // and the search below would fail.
    auto s = start(200, R"({"access_token":"tok-2"})", "printf 'MFA_TOKEN=abc\\r\\n'\nexit 0");
    char* token = nullptr;
    ASSERT_EQ(answer_token_request(s, &token, "a%20b", nullptr), TRUE);
    EXPECT_STREQ(token, "tok-2");
    std::free(token);
    const std::string body = request()["body"];
    // The same scope in two encodings: a+b in the form body here, a%20b in the authorize URL that
    // the child was given.
    EXPECT_NE(body.find("&scope=a+b&code=abc&redirect_uri="), std::string::npos) << body;
    EXPECT_EQ(body.find("req_cnf"), std::string::npos);
    // Five separators join six pairs; req_cnf would be the seventh.
    EXPECT_EQ(std::count(body.begin(), body.end(), '&'), 5);
    EXPECT_NE(read_file(child_args).find("&scope=a%20b&code_challenge="), std::string::npos);
}

TEST_F(TokenFlow, FailureRows) {
    const struct {
        const char* name;
        int status; // 0: the endpoint never answers
        std::string reply;
        // How the child's end is read: USER_CANCELLED anywhere in a line of stderr is a
        // cancellation. Otherwise a failed child is reported by its first MFA_ERROR line, with
        // repeated prefixes removed, or else by its trimmed stderr, which is empty for a killed
        // one. An exit status of 1 outweighs a token line, and a token line with a space before it
        // does not count.
        std::string child;
        // Empty where the refusal is not logged at ERROR: a cancellation, a child that ends well
        // without a token line, and all the rows in which the endpoint was reached. FALSE is then
        // the only sign.
        std::vector<std::string> errors;
        bool endpoint_reached;
    } rows[] = {
        {"cancelled",
         200,
         R"({"access_token":"t"})",
         "echo 'MFA_ERROR=USER_CANCELLED' >&2\nexit 1",
         {},
         false},
        {"cancelled inside a longer line",
         200,
         R"({"access_token":"t"})",
         "echo 'Gtk: window USER_CANCELLED by close' >&2\nexit 1",
         {},
         false},
        {"failed child",
         200,
         R"({"access_token":"t"})",
         "echo 'noise' >&2\necho 'MFA_ERROR=MFA_ERROR=Failed to get token' >&2\necho 'MFA_ERROR=second' "
         ">&2\nexit 1",
         {"NorvakRDP::rdp::client: AAD MFA login failed: Failed to get token"},
         false},
        {"failed child without a protocol line",
         200,
         R"({"access_token":"t"})",
         "printf '  it crashed\\n\\n' >&2\nexit 3",
         {"NorvakRDP::rdp::client: AAD MFA login failed: it crashed"},
         false},
        {"failed child ending in Unicode white space",
         200,
         R"({"access_token":"t"})",
         "printf '\\342\\200\\203it crashed\\302\\240\\n' >&2\nexit 3",
         {"NorvakRDP::rdp::client: AAD MFA login failed: it crashed"},
         false},
        {"killed child",
         200,
         R"({"access_token":"t"})",
         "kill -9 $$",
         {"NorvakRDP::rdp::client: AAD MFA login failed: "},
         false},
        {"status 1 with a token line",
         200,
         R"({"access_token":"t"})",
         "echo MFA_TOKEN=abc\nexit 1",
         {"NorvakRDP::rdp::client: AAD MFA login failed: "},
         false},
        {"no token line",
         200,
         R"({"access_token":"t"})",
         "echo hello\necho ' MFA_TOKEN=x'\nexit 0",
         {},
         false},
        {"HTTP error", 400, R"({"error":"invalid_grant"})", "echo MFA_TOKEN=abc", {}, true},
        {"server error", 500, "oops", "echo MFA_TOKEN=abc", {}, true},
        {"bad JSON", 200, "{not json", "echo MFA_TOKEN=abc", {}, true},
        {"JSON array", 200, "[1]", "echo MFA_TOKEN=abc", {}, true},
        {"no access_token", 200, R"({"refresh_token":"r"})", "echo MFA_TOKEN=abc", {}, true},
        {"access_token not text", 200, R"({"access_token":7})", "echo MFA_TOKEN=abc", {}, true},
        {"token with a NUL byte", 200, R"({"access_token":"a\u0000b"})", "echo MFA_TOKEN=abc", {}, true},
        {"time-out", 0, "", "echo MFA_TOKEN=abc", {}, true},
    };
    // A token with a NUL byte is among the refused replies because the answer is a C string:
    // "a\0b" would reach the caller as "a".
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::error_code ec;
        // A record from an earlier row would make endpoint_reached look true for a row that never
        // sent a request.
        fs::remove(record, ec);
        LogCapture log;
        auto s = start(row.status, row.reply, row.child);
        // Long enough for a loopback reply, and short enough that the row without an answer does
        // not hold up the tests.
        s.request_limit = std::chrono::milliseconds(1500);
        // A mark other than null, so that an answer which sets the pointer to null on failure is
        // noticed as well.
        char* token = reinterpret_cast<char*>(0x1); // untouched on FALSE
        EXPECT_EQ(answer_token_request(s, &token, kScope, nullptr), FALSE);
        EXPECT_EQ(token, reinterpret_cast<char*>(0x1));
        EXPECT_EQ(errors(log), row.errors);
        EXPECT_EQ(fs::exists(record), row.endpoint_reached);
        server.reset();
    }
}

// Calls the exchange directly, since answer_token_request() turns each of these errors into the
// same FALSE. The child's script is written but plays no part.
TEST_F(TokenFlow, ExchangeErrors) {
    const struct {
        const char* name;
        int status;
        std::string reply;
        // Only the beginning is compared, so a message may go on with details, such as those of
        // the JSON parser.
        std::string error_start;
    } rows[] = {
        {"HTTP error", 400, R"({"error":"invalid_grant","error_description":"AADSTS70008"})",
         R"(Token exchange failed: {"error":"invalid_grant","error_description":"AADSTS70008"})"},
        {"HTTP error that is not UTF-8", 400, "bad \xFF body",
         "Token exchange failed: bad \xEF\xBF\xBD body"},
        {"time-out", 0, "", "Operation timed out"},
        {"bad JSON", 200, "<html>", "The token reply is not valid JSON"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = start(row.status, row.reply, "");
        s.request_limit = std::chrono::milliseconds(1500);
        auto r = exchange_auth_code(s, "scope", "code", std::nullopt, "verifier");
        ASSERT_FALSE(r.ok());
        // An HTTP error carries the reply's body, made valid UTF-8 first: the stray FF byte comes
        // out as U+FFFD.
        EXPECT_EQ(r.error().text.substr(0, row.error_start.size()), row.error_start);
        server.reset();
    }

    auto s = start(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3599})", "");
    auto ok = exchange_auth_code(s, "scope", "code", std::nullopt, "verifier");
    ASSERT_TRUE(ok.ok()) << ok.error().text;
    EXPECT_EQ(ok->access_token.view(), "at");
    ASSERT_TRUE(ok->refresh_token.has_value());
    EXPECT_EQ(ok->refresh_token->view(), "rt");

    // Without the test CA the throw-away certificate is not trusted: only public roots are.
    s.ca_file.clear();
    // The same call to the same running endpoint succeeded above, so the missing CA is the only
    // thing that can make it fail.
    EXPECT_FALSE(exchange_auth_code(s, "scope", "code", std::nullopt, "verifier").ok());
}

// A parent that read one stream to its end before the other would deadlock: the child blocks on
// the full pipe nobody reads, and the stream being read never ends. The bare echo closes the long
// run of o, so that the token stands at the start of its own line.
TEST_F(TokenFlow, ChattyChildDoesNotStall) {
    // Far beyond a pipe's buffer on both streams before the protocol line.
    auto s = start(200, R"({"access_token":"tok-3"})",
                   "head -c 3000000 /dev/zero | tr '\\0' e >&2\nhead -c 3000000 /dev/zero | tr '\\0' o\n"
                   "echo\necho MFA_TOKEN=abc\nexit 0");
    char* token = nullptr;
    ASSERT_EQ(answer_token_request(s, &token, kScope, nullptr), TRUE);
    EXPECT_STREQ(token, "tok-3");
    std::free(token);
}

TEST_F(TokenFlow, HelperHoldingThePipesDoesNotHoldTheSignIn) {
    // Like the web view's helper processes: a grandchild keeps both pipes open after the child has ended.
    const fs::path helper_pid = home.path() / "helper.pid";
    // The background sleep inherits the script's stdout and stderr, so neither pipe reaches end of
    // file when the script exits. A reader that waited for that would be held as long as the sleep
    // lasts.
    auto s = start(200, R"({"access_token":"tok-4"})",
                   "sleep 100000 &\necho $! > '" + helper_pid.string() + "'\necho MFA_TOKEN=abc\nexit 0");
    char* token = nullptr;
    // Kept and asserted only after the helper is killed: an ASSERT returns at once and would leave
    // the sleep running.
    const BOOL answer = answer_token_request(s, &token, kScope, nullptr);
    const pid_t helper = std::stoi(read_file(helper_pid));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(helper, 0), 0); // still running: the answer did not wait for it
    kill(helper, SIGKILL);
    ASSERT_EQ(answer, TRUE);
    EXPECT_STREQ(token, "tok-4");
    std::free(token);
}

TEST_F(TokenFlow, BundleEnvironmentReachesTheChild) {
    // Set in the test's own process, because the child's environment is derived from it when the
    // sign-in starts.
    ScopedEnv appdir("APPDIR", std::string("/opt/bundle"));
    ScopedEnv gtk("GTK_PATH", std::string("/opt/bundle/gtk"));
    auto s = start(200, R"({"access_token":"t"})", "echo MFA_TOKEN=abc");
    char* token = nullptr;
    ASSERT_EQ(answer_token_request(s, &token, kScope, nullptr), TRUE);
    std::free(token);
    const std::string env = read_file(child_env);
    EXPECT_NE(env.find("LD_LIBRARY_PATH=/usr/lib64:/usr/lib/x86_64-linux-gnu:/usr/lib:/opt/bundle/usr/lib\n"),
              std::string::npos);
    EXPECT_EQ(env.find("GTK_PATH="), std::string::npos);
    // The changes belong to the child's list alone. Compared as a std::string, so that the text
    // and not the pointer is checked.
    EXPECT_EQ(std::getenv("GTK_PATH"), std::string("/opt/bundle/gtk")); // the parent's own is unchanged
}

TEST_F(TokenFlow, NothingStartedWithoutAScope) {
    LogCapture log;
    auto s = start(200, R"({"access_token":"t"})", "echo MFA_TOKEN=abc");
    char* token = nullptr;
    EXPECT_EQ(answer_token_request(s, &token, nullptr, nullptr), FALSE);
    EXPECT_EQ(answer_token_request(s, &token, "bad\xFF", nullptr), FALSE);
    // The count of 0 says that no scope was passed, whatever follows it.
    EXPECT_EQ(get_access_token_cb(nullptr, ACCESS_TOKEN_TYPE_AAD, &token, 0, nullptr, nullptr), FALSE);
    EXPECT_EQ(token, nullptr);
    // The script writes this file first of all, so its absence proves that none of the three calls
    // started it.
    EXPECT_FALSE(fs::exists(child_args));
    EXPECT_EQ(errors(log), std::vector<std::string>{});
}

TEST_F(TokenFlow, ChildThatCannotStart) {
    LogCapture log;
    auto s = start(200, R"({"access_token":"t"})", "");
    // A path in the fresh temporary home, where nothing has this name, so the start fails with the
    // system's own text for a missing file.
    s.child_program = (home.path() / "missing-program").string();
    char* token = nullptr;
    EXPECT_EQ(answer_token_request(s, &token, kScope, nullptr), FALSE);
    EXPECT_EQ(errors(log),
              std::vector<std::string>{
                  "NorvakRDP::rdp::client: Failed to spawn MFA subprocess: No such file or directory"});
}

// Both rounds share one set of settings, so a pair kept there or anywhere else between sign-ins
// would show as two equal verifiers.
TEST_F(TokenFlow, EachSignInStartsAfresh) {
    auto s = start(200, R"({"access_token":"t"})", "echo MFA_TOKEN=abc");
    std::string verifiers[2];
    for (auto& v : verifiers) {
        char* token = nullptr;
        ASSERT_EQ(answer_token_request(s, &token, kScope, nullptr), TRUE);
        std::free(token);
        const std::string body = request()["body"];
        // The verifier is the last pair, and an = inside a value would be encoded as %3D, so
        // everything after the last = is the verifier.
        v = body.substr(body.rfind('=') + 1);
    }
    EXPECT_NE(verifiers[0], verifiers[1]);
}

// A session closed during its sign-in ends the sign-in at once: the child that waits for the user is ended
// and reaped, a token request that gets no answer is abandoned. FreeRDP is told FALSE.
TEST_F(TokenFlow, ClosedSessionEndsTheSignIn) {
    const fs::path child_pid = home.path() / "child.pid";
    const struct {
        const char* name;
        int status; // 0: the endpoint never answers
        // In the first row exec puts sleep into the shell's own process, so the pid written by
        // echo $$ is that of the very process the answer waits for.
        std::string child;
        fs::path started; // exists once the wait has begun
    } rows[] = {
        {"waiting for the user", 200, "echo $$ > '" + child_pid.string() + "'\nexec sleep 100000", child_pid},
        {"waiting for the token endpoint", 0, "echo MFA_TOKEN=abc\nexit 0", record},
    };
    // Neither file is removed between rows. The first row never gets a code and so never reaches
    // the endpoint, which means that the record cannot exist before the second row's own request.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = start(row.status, R"({"access_token":"t"})", row.child);
        // Shared between this thread and the session's, as either may be the last to use it.
        auto stop = std::make_shared<StopSignal>();
        // Lets this thread watch for the end without blocking. `answer` and `token` are plain
        // variables and are read only after join(), which orders them after the session's writes.
        std::atomic<bool> done{false};
        BOOL answer = TRUE;
        char* token = nullptr;
        std::thread session([&] {
            answer = answer_token_request(s, &token, kScope, nullptr, stop);
            done = true;
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The stop must come during the wait, not before it, so the test first looks for the file
        // that shows the wait has begun. The deadline keeps a sign-in that never gets there from
        // hanging the test.
        while (!fs::exists(row.started) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(fs::exists(row.started));
        stop->stop();
        // The sleeping child would last for more than a day, so an end within two seconds can only
        // come from the stop.
        const auto ended_by = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done && std::chrono::steady_clock::now() < ended_by)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done.load());
        session.join();
        EXPECT_EQ(answer, FALSE);
        EXPECT_EQ(token, nullptr);
        // Only the first row has a child that is still alive at the stop; in the second it has
        // already ended by itself.
        if (row.started == child_pid) {
            const pid_t pid = std::stoi(read_file(child_pid));
            EXPECT_NE(kill(pid, 0), 0); // gone, and reaped: not even a zombie is left
        }
        server.reset();
    }
}

} // namespace
