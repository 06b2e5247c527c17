// The parent's side of the Entra ID sign-in: runs the sign-in child and trades its code for an access token.
#include "rdp/mfa.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log.h"
#include "rdp/connection_settings.h"
#include "rdp/mfa_text.h"
#include "rdp/session_context.h"
#include "text.h"

extern char** environ;

namespace rdp::mfa {
namespace {

constexpr std::string_view kTokenPrefix = "MFA_TOKEN=";
constexpr std::string_view kErrorPrefix = "MFA_ERROR=";
constexpr std::string_view kCancelled = "USER_CANCELLED";

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice; reset() may be called early and again by the destructor.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// What a finished child left behind. A non-zero exit is reported here and not as an error of
// run_child; `out` is a SecretString because the sign-in code arrives on standard output.
struct ChildEnd {
    bool exited_zero = false;
    SecretString out;
    std::string err;
};

// The result is a view into `line`. With the prefix "MFA_TOKEN=", the line
// "MFA_TOKEN=MFA_TOKEN=abc" gives "abc". The prefix must not be empty, since an empty one matches
// forever.
std::string_view without_prefixes(std::string_view line, std::string_view prefix) {
    while (line.starts_with(prefix))
        line.remove_prefix(prefix.size());
    return line;
}

// The rest of the first line of `text` that begins with `prefix`, every leading repetition of it removed.
std::optional<std::string_view> first_line_with(std::string_view text, std::string_view prefix) {
    while (!text.empty()) {
        const size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // Only a line that ended in a newline loses its carriage return: "abc\r\n" is read as
        // "abc", while a last line "abc\r" without a newline keeps it.
        if (nl != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with(prefix))
            return without_prefixes(line, prefix);
    }
    return std::nullopt;
}

// Null and invalid UTF-8 both become nullopt. For the scope that ends the request; for req_cnf the
// field is just left out of the token request.
std::optional<std::string_view> utf8_text(const char* text) {
    if (!text)
        return std::nullopt;
    std::string_view view(text);
    if (!text::is_valid_utf8(view))
        return std::nullopt;
    return view;
}

std::string running_executable() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    // readlink truncates silently and writes no terminator, so a result that fills the whole
    // buffer may be cut short and is refused. The empty string tells the caller that the path is
    // unknown.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::vector<std::string> current_environment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    return env;
}

// Starts the child with both outputs on pipes and reads them together until both close, so a child that
// fills one pipe while the other is waited on cannot stall; then reaps it.
// Ends the child when its session is closed meanwhile: asked first, then killed; always reaped.
void end_child(pid_t pid, int exited_fd) {
    ::kill(pid, SIGTERM);
    pollfd p{exited_fd, POLLIN, 0};
    // The process descriptor becomes readable when the child exits, which gives it 500 ms to react
    // to SIGTERM. Without a descriptor there is nothing to wait on, so the kill follows at once.
    if (exited_fd < 0 || ::poll(&p, 1, 500) <= 0)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// Runs the program to its end and collects both outputs. On an error the two flags tell why:
// `spawn_failed` when the child could not be started, `cancelled` when the session was closed;
// with neither set, reaping the child failed.
Result<ChildEnd> run_child(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, bool& spawn_failed, const StopFlag& stop,
                           bool& cancelled) {
    spawn_failed = false;
    cancelled = false;
    // Written by the session's stop, from another thread, to wake the wait below.
    Fd wake;
    // Non-blocking, so that the thread that stops the session is not held up by the write. `wake`
    // is declared before the registration and therefore closed after it is destroyed, which keeps
    // the callback's descriptor number valid as long as the registration exists.
    wake.fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake.fd < 0) {
        spawn_failed = true;
        return Error(std::strerror(errno));
    }
    StopSignal::Registration closed(stop, [fd = wake.fd] {
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    });
    // Asked only after registering: a stop that came earlier is seen here, a later one wakes the
    // poll through the descriptor, and no gap lies between the two.
    if (stop && stop->stopped()) {
        cancelled = true;
        return Error("The session was closed");
    }
    Fd out_read, out_write, err_read, err_write;
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child and of other programs started
    // meanwhile. The copies that dup2 makes below do not carry the flag, so the child keeps just
    // its standard output and error.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        spawn_failed = true;
        return Error(std::strerror(errno));
    }
    out_read.fd = fds[0], out_write.fd = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        spawn_failed = true;
        return Error(std::strerror(errno));
    }
    err_read.fd = fds[0], err_write.fd = fds[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write.fd, STDERR_FILENO);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // The pointers refer to the strings' own storage, so `argv_text` must not grow or change from
    // here until the spawn has returned. The same holds for `env_copy` below.
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = env;
    for (auto& e : env_copy)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The child starts with default signal handling and nothing blocked, whatever the session thread has.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // A name without a slash is looked up in PATH; anything else is taken as a path to the file.
    const bool search_path = program.find('/') == std::string::npos;
    const int rc = search_path
                       ? ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data())
                       : ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The posix_spawn functions return the error number itself instead of setting errno, hence
    // strerror(rc).
    if (rc != 0) {
        spawn_failed = true;
        return Error(std::strerror(rc));
    }
    // As long as this process held the write ends, the reads would not reach end of file and
    // `open_count` would not drop to zero.
    out_write.reset();
    err_write.reset();

    SecretString out_bytes;
    std::string err_bytes;
    char buf[8192];
    // Index 0 is standard output and goes to the buffer that can be wiped; index 1 is standard
    // error. The indexes match the first two poll entries.
    auto keep = [&](int i, ssize_t n) {
        if (i == 0)
            out_bytes.append(std::string_view(buf, static_cast<size_t>(n)));
        else
            err_bytes.append(buf, static_cast<size_t>(n));
    };
    // The web view's helper processes inherit both pipes and may hold them a moment after the child has
    // gone; once the child has ended, what it wrote is taken and the pipes are not waited on any longer.
    Fd exited;
    // Gives -1 on a kernel without pidfd_open. The loop then polls three entries instead of four
    // and ends when both pipes are closed.
    exited.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // The wake descriptor sits in a fixed place so that the child's exit may be missing (no pidfd).
    pollfd pfds[4] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}, {wake.fd, POLLIN, 0}, {exited.fd, POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        if (::poll(pfds, exited.fd >= 0 ? 4 : 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Tested before the child's exit, so a closed session wins when both happen in the same
        // poll. end_child reaps the child here, because this return skips the waitpid at the end.
        if (pfds[2].revents & POLLIN) {
            end_child(pid, exited.fd);
            OPENSSL_cleanse(buf, sizeof buf);
            out_bytes.wipe();
            cancelled = true;
            return Error("The session was closed");
        }
        if (exited.fd >= 0 && (pfds[3].revents & POLLIN)) {
            for (int i = 0; i < 2; ++i) {
                // A pipe that already reached end of file was set to -1 and has nothing left to
                // take.
                if (pfds[i].fd < 0)
                    continue;
                ::fcntl(pfds[i].fd, F_SETFL, ::fcntl(pfds[i].fd, F_GETFL) | O_NONBLOCK);
                // Empties what the pipe still holds. With the pipe non-blocking, a helper that
                // keeps the write end open makes read fail with EAGAIN, which ends the loop just
                // as end of file does; a blocking read would hang there.
                for (;;) {
                    const ssize_t n = ::read(pfds[i].fd, buf, sizeof buf);
                    if (n > 0)
                        keep(i, n);
                    else if (!(n < 0 && errno == EINTR))
                        break;
                }
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN, so that counts as well: the read
            // then returns 0 and the entry is retired. Testing POLLIN alone would spin on such a
            // pipe.
            if (pfds[i].fd < 0 || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(pfds[i].fd, buf, sizeof buf);
            if (n > 0) {
                keep(i, n);
            } else if (!(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                // poll ignores entries with a negative descriptor, so the others keep their fixed
                // places. The descriptor itself is still owned and closed by its Fd.
                pfds[i].fd = -1;
                --open_count;
            }
        }
    }
    OPENSSL_cleanse(buf, sizeof buf);
    out_read.reset();
    err_read.reset();

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid)
        return Error(std::strerror(errno));

    ChildEnd end;
    // Death by a signal counts as failure too; WEXITSTATUS has a meaning only after WIFEXITED.
    end.exited_zero = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The conversion yields an ordinary string that holds the code, so it is overwritten as soon
    // as its content is in the SecretString.
    std::string out_text = text::utf8_lossy(out_bytes.view());
    end.out = SecretString(out_text);
    OPENSSL_cleanse(out_text.data(), out_text.size());
    end.err = text::utf8_lossy(err_bytes);
    return end;
}

// libcurl may call this several times for one reply, with data that has no terminator. It must
// return the full byte count, since any other number makes libcurl abort the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
    static_cast<SecretString*>(user)->append(std::string_view(data, size * count));
    return size * count;
}

void init_curl_once() {
    // Sessions may sign in from several threads; call_once lets one of them initialise libcurl and
    // makes the others wait until that is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Overwrites the token texts inside the parsed reply before the JSON value frees them.
void wipe_json_strings(nlohmann::json& value) {
    if (value.is_string()) {
        // A reference to the stored string, not a copy, so the overwrite reaches the memory that
        // the JSON value will free. Objects and arrays are walked recursively below.
        auto& s = value.get_ref<std::string&>();
        OPENSSL_cleanse(s.data(), s.size());
    } else if (value.is_structured()) {
        for (auto& item : value)
            wipe_json_strings(item);
    }
}

Result<TokenResponse> parse_token_response(std::string_view body) {
    // With exceptions turned off, bad input comes back as a discarded value, which the next test
    // turns into an error.
    nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded())
        return Error("The token reply is not valid JSON");
    // Declared after `json` and so destroyed before it: every return from here on wipes the parsed
    // strings while they still exist. The response has taken its own copies by then.
    struct Wipe {
        nlohmann::json& j;
        ~Wipe() { wipe_json_strings(j); }
    } wipe{json};
    if (!json.is_object())
        return Error("The token reply is not a JSON object");
    const auto access = json.find("access_token");
    if (access == json.end() || !access->is_string())
        return Error("The token reply has no access_token");
    TokenResponse response{SecretString(access->get_ref<const std::string&>()), std::nullopt};
    // A refresh token that is missing or null is simply absent. One of another type, such as a
    // number, rejects the whole reply even though the access token was found.
    if (const auto refresh = json.find("refresh_token"); refresh != json.end() && !refresh->is_null()) {
        if (!refresh->is_string())
            return Error("The token reply's refresh_token is not a string");
        response.refresh_token.emplace(refresh->get_ref<const std::string&>());
    }
    return response;
}

} // namespace

const SignInSettings& production_sign_in_settings() {
    // Microsoft's public client of the Remote Desktop clients: the identity platform accepts the RDS AAD
    // scope only from it.
    static const SignInSettings settings{"login.microsoftonline.com",
                                         "a85cf173-4192-42f8-81fa-777a763e6e2c",
                                         {},
                                         std::chrono::seconds(30),
                                         {}};
    return settings;
}

// Builds the form body of the authorization code grant in a buffer that can be wiped. An optional
// field without a value is left out entirely, not sent as an empty one.
SecretString token_request_body(std::string_view client_id, std::string_view scope, std::string_view code,
                                std::string_view redirect, std::optional<std::string_view> req_cnf,
                                std::optional<std::string_view> code_verifier) {
    SecretString body;
    bool first = true;
    // Writes the separator before each pair but the first, so the body begins "client_id=" and the
    // next pair follows as "&grant_type=authorization_code".
    auto pair = [&](std::string_view name, std::string_view value) {
        if (!first)
            body.append("&");
        first = false;
        form_encode_into(name, body);
        body.append("=");
        form_encode_into(value, body);
    };
    pair("client_id", client_id);
    pair("grant_type", "authorization_code");
    pair("scope", scope);
    pair("code", code);
    pair("redirect_uri", redirect);
    if (req_cnf)
        pair("req_cnf", *req_cnf);
    if (code_verifier)
        pair("code_verifier", *code_verifier);
    return body;
}

namespace {
// libcurl asks at least once a second while a transfer runs: a closed session ends the transfer then.
int abort_when_stopped(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes libcurl end the transfer with an error, which exchange_auth_code
    // returns like any other transport failure.
    const auto* stop = static_cast<const StopSignal*>(user);
    return stop && stop->stopped() ? 1 : 0;
}
} // namespace

// Posts the code to the token endpoint and parses the reply. It blocks until the reply, the time
// limit or a stop, and returns errors for transport failures, for statuses outside 200 to 299 and
// for malformed replies.
Result<TokenResponse> exchange_auth_code(const SignInSettings& settings, std::string_view scope,
                                         std::string_view code, std::optional<std::string_view> req_cnf,
                                         std::optional<std::string_view> code_verifier, const StopFlag& stop) {
    init_curl_once();
    CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return Error("Could not create the HTTP client");
    const std::string url = "https://" + settings.identity_host + std::string(kTokenPath);
    // OAuth requires the redirect URI sent here to equal the one in the authorize request, so both
    // requests must be built from the same settings. `body` also has to outlive the transfer, as
    // libcurl reads from it directly.
    const SecretString body = token_request_body(
        settings.client_id, scope, code, redirect_uri(settings.identity_host), req_cnf, code_verifier);
    SecretString reply;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // not just this thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits the entire transfer, connecting included. The count is passed on as milliseconds.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.request_limit.count()));
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // Not copied by libcurl, so the only copy of the code and verifier stays in `body`, which is wiped.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    if (stop) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &abort_when_stopped);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop.get());
        // libcurl calls the progress function only when progress is switched on, so without this
        // line a stop would go unnoticed until the transfer ended.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (!settings.ca_file.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, settings.ca_file.c_str());

    const CURLcode rc = curl_easy_perform(h);
    // The buffer stays empty when libcurl has no detailed message; the general text for the code
    // is used then.
    if (rc != CURLE_OK)
        return Error(error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Redirects are not followed by default, so a 3xx answer counts as a failure here as well.
    if (status < 200 || status > 299)
        return Error("Token exchange failed: " + text::utf8_lossy(reply.view()));
    return parse_token_response(reply.view());
}

// Derives the sign-in child's environment from a copy of the parent's: two WebKit switches are set
// for it, and inside an application bundle the library search order and toolkit paths are changed
// too. This process's own environment stays as it is.
std::vector<std::string> child_environment(const std::vector<std::string>& parent) {
    std::vector<std::string> env = parent;
    auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    auto remove = [&](std::string_view name) {
        std::erase_if(env, [&](const std::string& e) { return name_of(e) == name; });
    };
    // Removes existing entries of that name first, so exactly one remains even if the parent's
    // list had duplicates.
    auto set = [&](std::string_view name, std::string_view value) {
        remove(name);
        env.push_back(std::string(name) + "=" + std::string(value));
    };
    std::optional<std::string> appdir;
    for (const auto& e : parent)
        if (name_of(e) == "APPDIR")
            appdir = e.substr(e.find('=') + 1);
    set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    set("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
    // The loader searches these directories in order, so system libraries come before the
    // bundle's. With APPDIR=/tmp/app the list ends in "/tmp/app/usr/lib". Without APPDIR the
    // inherited library path is left alone.
    if (appdir && text::is_valid_utf8(*appdir)) {
        set("LD_LIBRARY_PATH", "/usr/lib64:/usr/lib/x86_64-linux-gnu:/usr/lib:" + *appdir + "/usr/lib");
        // These variables direct GTK, GIO and GdkPixbuf to particular modules and data. Once
        // removed, the child's libraries fall back to their defaults, in line with the system
        // libraries it now prefers.
        for (const char* name : {"GTK_PATH", "GIO_MODULE_DIR", "GIO_EXTRA_MODULES", "GDK_PIXBUF_MODULE_FILE",
                                 "GDK_PIXBUF_MODULEDIR", "GSETTINGS_SCHEMA_DIR", "GTK_IM_MODULE_FILE",
                                 "GTK_EXE_PREFIX", "GTK_DATA_PREFIX"})
            remove(name);
    }
    return env;
}

// Runs the whole sign-in: PKCE pair, authorize URL, child process, then the exchange of its code.
// Bad input, a closed window, a stopped session and a failed exchange all give nullopt, so the
// caller cannot tell them apart.
std::optional<SecretString> request_access_token(const SignInSettings& settings, const char* scope_arg,
                                                 const char* req_cnf_arg, const StopFlag& stop) {
    const auto given_scope = utf8_text(scope_arg);
    if (!given_scope)
        return std::nullopt;
    const std::string scope = decode_scope(*given_scope);
    auto pkce = generate_pkce_pair();
    if (!pkce)
        return std::nullopt;
    const std::string authorize_url =
        build_authorize_url(settings.identity_host, settings.client_id, scope, pkce->challenge);
    const std::optional<std::string_view> req_cnf = utf8_text(req_cnf_arg);

    std::string program = settings.child_program.empty() ? running_executable() : settings.child_program;
    // A bare name without a slash, which makes run_child search PATH for it.
    if (program.empty())
        program = "NorvakRDP";
    bool spawn_failed = false;
    bool cancelled = false;
    // The child is given only the authorize URL, which is built from the challenge. The verifier
    // stays in this process until the exchange.
    auto child = run_child(program, {"--mfa-auth", authorize_url}, child_environment(current_environment()),
                           spawn_failed, stop, cancelled);
    if (!child) {
        if (cancelled)
            LOG_INFO(targets::rdp_client, "AAD sign-in ended: its session was closed");
        else if (spawn_failed)
            LOG_ERROR(targets::rdp_client, "Failed to spawn MFA subprocess: {}", child.error().text);
        return std::nullopt;
    }

    if (child->exited_zero) {
        const auto line = first_line_with(child->out.view(), kTokenPrefix);
        if (!line)
            return std::nullopt;
        // `line` is a view into the child's output, so the code has to be copied before that
        // output is wiped on the next line.
        const SecretString code(*line);
        child->out.wipe();
        auto exchanged = exchange_auth_code(settings, scope, code.view(), req_cnf, pkce->verifier.view(), stop);
        pkce->verifier.wipe();
        if (!exchanged)
            return std::nullopt;
        // The token is handed on as a C string, and strdup would cut it at an embedded NUL; such a
        // token is refused rather than shortened.
        if (exchanged->access_token.view().find('\0') != std::string_view::npos)
            return std::nullopt;
        return std::move(exchanged->access_token);
    }

    // A closed window is the user's choice, not a failure to report; FreeRDP is told FALSE so that no
    // stand-in text travels to the server as if it were a token.
    if (child->err.find(kCancelled) != std::string::npos)
        return std::nullopt;
    // Without a prefixed line, the child's entire standard error, trimmed, becomes the reason in
    // the log.
    const auto reason = first_line_with(child->err, kErrorPrefix);
    LOG_ERROR(targets::rdp_client, "AAD MFA login failed: {}",
              reason ? std::string(*reason) : trim_unicode_space(child->err));
    return std::nullopt;
}

// Returns 1 with `*token` set, or 0 with `*token` untouched. Exceptions are turned into 0 because
// the caller is a C library, through which they must not pass.
int answer_token_request(const SignInSettings& settings, char** token, const char* scope, const char* req_cnf,
                         const StopFlag& stop) noexcept {
    try {
        if (!token)
            return 0;
        auto access = request_access_token(settings, scope, req_cnf, stop);
        if (!access)
            return 0;
        // The copy comes from malloc and belongs to the caller afterwards, to be released with
        // free; the SecretString it was made from ends with this function.
        char* copy = ::strdup(access->c_str());
        if (!copy)
            return 0;
        *token = copy;
        return 1;
    } catch (...) {
        return 0;
    }
}

int get_access_token_cb(freerdp* instance, int, char** token, size_t, const char* scope,
                        const char* req_cnf) noexcept {
    // A context without a session gets neither a deadline to pause nor a stop flag, and the
    // sign-in then runs without cancellation. The pause object below lives until the answer has
    // been computed, so it spans both the child and the exchange.
    auto* session = static_cast<SessionContext*>(ffi_context_get_user(ffi_get_context(instance)));
    // The user signs in at their own pace: that is no lack of progress of the connection.
    DeadlinePause pause(session ? session->deadline : nullptr);
    return answer_token_request(production_sign_in_settings(), token, scope, req_cnf,
                                session ? session->stop : nullptr);
}

} // namespace rdp::mfa
