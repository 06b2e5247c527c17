#include "support/rdp_peers.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/process.h"

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                           int stdout_fd, int stderr_fd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& extra : extra_env) {
        const auto name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
        env.push_back(extra);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
        dup2(stderr_fd >= 0 ? stderr_fd : null_fd, 2);
        // Keep the descriptors open past exec.
        fcntl(1, F_SETFD, 0);
        fcntl(2, F_SETFD, 0);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    pid_ = pid;
}

// The child held so far is stopped before the new one is taken over. Clearing the source keeps its
// destructor from killing the process just moved.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

// Asks with SIGTERM, polls 200 times 10 ms apart (about 2 s), then kills. Once the child is reaped
// the pid is forgotten, as the system may give it to another process.
void ChildProcess::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ChildProcess::~ChildProcess() { stop(); }

// Also reaps a child that has exited, so it leaves no zombie and a later stop() does nothing.
bool ChildProcess::running() {
    if (pid_ <= 0)
        return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

Xvfb::Xvfb(int width, int height, bool resizable) : resizable_(resizable) {
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (resizable)
        process_ = ChildProcess({"Xvnc", "-displayfd", std::to_string(fds[1]), "-geometry", size, "-depth",
                                 "24", "-SecurityTypes", "None", "-rfbport", "-1", "-nolisten", "tcp"},
                                {}, -1);
    else
        process_ = ChildProcess(
            {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", size + "x24", "-nolisten", "tcp"},
            {}, -1);
    close(fds[1]);
    // The server writes the display number to the descriptor when it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (!number.empty())
        display_ = ":" + number;
}

bool Xvfb::resize(int width, int height) const {
    if (!resizable_)
        return false;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // One of the output's modes (Xvnc offers the usual ones), else a larger screen for the same output.
    if (run({"xrandr", "-s", size}) != 0 && run({"xrandr", "--fb", size}) != 0)
        return false;
    auto r = run_process({"/usr/bin/xdpyinfo"}, {{"DISPLAY", display_}}, 20000);
    return r.out.find("dimensions:    " + size + " pixels") != std::string::npos;
}

int Xvfb::run(const std::vector<std::string>& argv) const {
    std::vector<std::string> env_argv = {"/usr/bin/env", "DISPLAY=" + display_};
    env_argv.insert(env_argv.end(), argv.begin(), argv.end());
    return run_process(env_argv, {}, 20000).status;
}

int Xvfb::fill(std::initializer_list<Fill> fills) const {
    std::string script = "from Xlib import display\n"
                         "d = display.Display(); r = d.screen().root\n";
    for (const auto& f : fills)
        script += "r.fill_rectangle(r.create_gc(foreground=" + std::to_string(0xFF000000u | f.rgb) + "), " +
                  std::to_string(f.x) + ", " + std::to_string(f.y) + ", " + std::to_string(f.w) + ", " +
                  std::to_string(f.h) + ")\n";
    script += "d.sync()\n";
    return run({"/usr/bin/python3", "-c", script});
}

std::vector<uint8_t> Xvfb::root_rgb() const {
    // The root window read back through the X protocol: 32-bit pixels B, G, R, X in memory order.
    static const char* script = R"(
import sys
from Xlib import display, X
d = display.Display()
root = d.screen().root
g = root.get_geometry()
data = root.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xffffffff).data
out = bytearray(g.width * g.height * 3)
out[0::3] = data[2::4]
out[1::3] = data[1::4]
out[2::3] = data[0::4]
sys.stdout.buffer.write(bytes(out))
)";
    // Pixel bytes 10 20 30 0 come out as 30 20 10. The slices must match in length, so the script
    // relies on four bytes per pixel.
    auto r = run_process({"/usr/bin/python3", "-c", script}, {{"DISPLAY", display_}}, 20000);
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it took. Nothing
// reserves the port after the close.
uint16_t free_tcp_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Each try uses a new socket and drops the connection at once, so the server sees a brief client.
// A 50 ms timeout gives about three tries, a timeout of 0 none.
bool wait_for_listen(uint16_t port, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

const char* codec_name(ServerCodec codec) {
    switch (codec) {
    case ServerCodec::Planar:
        return "planar";
    case ServerCodec::Avc420:
        return "avc420";
    case ServerCodec::Avc444:
        return "avc444";
    case ServerCodec::Progressive:
        return "progressive";
    case ServerCodec::RemoteFx:
        return "remotefx";
    case ServerCodec::NsCodec:
        return "nscodec";
    case ServerCodec::RemoteFxSurfaceBits:
        return "remotefx_surface_bits";
    case ServerCodec::Bitmaps:
        return "bitmaps";
    case ServerCodec::Defaults:
        return "defaults";
    }
    return "?";
}

bool codec_is_lossy(ServerCodec codec) {
    return codec != ServerCodec::Planar && codec != ServerCodec::Bitmaps;
}

namespace {
// The server's switches that leave only `codec` on. It prefers AVC444, then AVC420, RemoteFX, progressive
// and planar, among what both sides have; "-rfx" also turns RemoteFX off inside the pipeline.
std::vector<std::string> codec_switches(ServerCodec codec) {
    switch (codec) {
    case ServerCodec::Planar:
        return {"-gfx-avc420", "-gfx-avc444", "-gfx-progressive", "-gfx-rfx", "-rfx", "-nsc"};
    case ServerCodec::Avc420: // with tests/support/shadow_avc420.c in the server
        return {"-gfx-avc444", "-gfx-progressive", "-gfx-rfx", "-rfx", "-nsc"};
    case ServerCodec::Avc444:
        return {"-gfx-avc420", "-gfx-progressive", "-gfx-rfx", "-rfx", "-nsc"};
    case ServerCodec::Progressive:
        return {"-gfx-avc420", "-gfx-avc444", "-gfx-rfx", "-rfx", "-nsc"};
    case ServerCodec::RemoteFx:
        return {"-gfx-avc420", "-gfx-avc444", "-gfx-progressive", "-nsc"};
    case ServerCodec::NsCodec:
        return {"-gfx", "-rfx"};
    case ServerCodec::RemoteFxSurfaceBits:
        return {"-gfx", "-nsc"};
    case ServerCodec::Bitmaps:
        return {"-gfx", "-rfx", "-nsc"};
    case ServerCodec::Defaults:
        return {};
    }
    return {};
}
} // namespace

ShadowServer::ShadowServer(const Xvfb& display, const std::filesystem::path& config_home, ShadowOptions options) {
    port_ = options.port ? options.port : free_tcp_port();
    std::vector<std::string> argv = {"freerdp-shadow-cli3", "/bind-address:127.0.0.1",
                                     "/port:" + std::to_string(port_)};
    for (auto& s : codec_switches(options.codec))
        argv.push_back(std::move(s));
    if (options.sam_file.empty()) {
        argv.push_back("-auth");
        argv.push_back(options.rdp_security ? "/sec:rdp" : "/sec:tls");
    } else {
        argv.push_back("/sec:nla");
        argv.push_back("/sam-file:" + options.sam_file);
    }
    std::filesystem::create_directories(config_home);
    // A port just left by an earlier server may not be free yet: the server then exits, and is started again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ok_ && std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> env = {"DISPLAY=" + display.display(),
                                        "XDG_CONFIG_HOME=" + config_home.string(),
                                        "HOME=" + config_home.string()};
#ifdef NORVAK_SHADOW_AVC420_PRELOAD // not in the benchmarks, which serve no AVC420
        if (options.codec == ServerCodec::Avc420)
            env.push_back("LD_PRELOAD=" NORVAK_SHADOW_AVC420_PRELOAD);
#endif
        const int log =
            open((config_home / "shadow.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        process_ = ChildProcess(argv, env, log, log);
        if (log >= 0)
            close(log);
        for (int i = 0; i < 100 && !ok_; ++i) {
            if (!process_.running())
                break;
            ok_ = wait_for_listen(port_, 50);
        }
        if (!ok_) {
            process_.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
}

// The hash is made before the file is opened, so a failing tool leaves an existing file as it was.
bool write_sam_file(const std::filesystem::path& path, const std::string& user, const std::string& password) {
    auto r = run_process({"/usr/bin/winpr-hash3", "-u", user, "-p", password, "-f", "sam"});
    if (r.status != 0)
        return false;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fputs(r.out.c_str(), f);
    std::fclose(f);
    return true;
}

SoundServer::SoundServer(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_ / "state");
    // The socket accepts clients without authentication, so the owner-only mode of the directory
    // decides who reaches it.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // -n: none of the desktop's configuration; the server stays up however long it idles.
    process_ = ChildProcess(
        {"/usr/bin/pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--use-pid-file=no",
         "--load=module-null-sink sink_name=t",
         "--load=module-native-protocol-unix auth-anonymous=1 socket=" + (dir_ / "native").string()},
        {"XDG_RUNTIME_DIR=" + dir_.string(), "PULSE_RUNTIME_PATH=" + dir_.string(),
         "PULSE_STATE_PATH=" + (dir_ / "state").string(), "HOME=" + dir_.string()});
}

// Fields are separated by tabs, so the pattern matches a sink named exactly "t". Probes at least
// once, even with a timeout of 0.
bool SoundServer::wait_ready(int timeout_ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (run_process({"/usr/bin/pactl", "list", "short", "sinks"}, {{"PULSE_SERVER", address()}}, 5000)
                .out.find("\tt\t") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
