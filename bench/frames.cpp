// Frame benchmark: what a user's machine spends to show a remote desktop in the window the user has.
// FreeRDP's shadow server serves an Xvfb screen on which bench_frames_screen draws a workload; each
// client runs on an Xvfb of its own (1920 x 1200) and is measured the same way: CPU of the client's
// processes and of its X server from /proc, its wake-ups (voluntary context switches), and the frames it
// put on its screen (X DAMAGE bursts on the root window).
// - NorvakRDP: the real program, its window 1920 x 1200 with the sidebar (the session view 1664 x 1152),
//   connected as a user does: the connection picked in the sidebar, Connect pressed.
// - xfreerdp3 /gdi:sw and Remmina (FreeRDP 2, its RDP plug-in, a private home), each at its own defaults
//   for scaling: both show the desktop at its own size.
// Two layouts: "fit", a desktop of exactly the view's size (the connection's resolution Adaptive), and
// "scaled", a 1920 x 1080 desktop that NorvakRDP fits into its view (0.867). Workloads: full (every pixel
// changes 30 times a second), static (nothing changes; the server re-sends its screen), typing (a line of
// text grows 15 times a second, a caret blinks) and scrolling (a 1000 x 800 text window scrolls at 30 Hz).
// Codecs: planar, AVC444 and progressive through the graphics pipeline, and bitmaps without it.
// The latency probe (after each static run): a key injected on the client's display; the server's probe
// patch flips colour when the key arrives; the time until the client's screen shows the flip.
// Memory: 1, 3 and 5 sessions (tabs of one window; one process each for xfreerdp3), PSS of the client.
// Runs alternate between clients; tables show medians. A client that shows no picture, ends early or
// stops showing a changing desktop (frozen) is reported as such and its run is left out of the medians.
// Usage: bench_frames [--seconds N] [--repeats N] [--layouts fit,scaled] [--codecs planar,avc444,...]
//                     [--workloads full,static,typing,scrolling] [--parts cpu,memory] [--clients ...]
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "db/database.h"
#include "frames_proc.h"
#include "frames_x.h"
#include "security/known_hosts.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

using namespace frames_bench;

constexpr int kScreenW = 1920, kScreenH = 1200;
// Where the window's parts lie at 1920 x 1200: the sidebar's first row, the inspector's Connect button and
// the session view (right of the 256 px sidebar, below the 48 px tab bar).
constexpr int kFirstRowX = 60, kFirstRowY = 122;
constexpr int kConnectX = kScreenW - 85, kConnectY = kScreenH - 31;
constexpr Box kView{256, 48, kScreenW - 256, kScreenH - 48};
// The server's probe patch (bench_frames_screen.c), pixels per side.
constexpr int kPatch = 48;
// CPU below this (s/s) is a client at rest: a ratio between two such figures says nothing.
constexpr double kIdle = 0.02;

struct Layout {
    std::string name;
    int width, height;      // the server's desktop
    std::string resolution; // NorvakRDP's connection setting
};

struct Codec {
    std::string name;
    ServerCodec server;
};

struct Options {
    int seconds = 10;
    int repeats = 3;
    std::vector<std::string> layouts = {"fit", "scaled"};
    std::vector<std::string> codecs = {"planar", "avc444", "progressive", "bitmaps"};
    std::vector<std::string> workloads = {"full", "static", "typing", "scrolling"};
    std::vector<std::string> parts = {"cpu", "memory"};
    std::vector<std::string> clients = {"ours", "xfreerdp3", "remmina"};
    int probes = 30;
};

const std::vector<Layout> kLayouts = {{"fit", kView.w, kView.h, "Adaptive"},
                                      {"scaled", 1920, 1080, "1920x1080"}};
const std::vector<Codec> kCodecs = {{"planar", ServerCodec::Planar},
                                    {"avc444", ServerCodec::Avc444},
                                    {"progressive", ServerCodec::Progressive},
                                    {"bitmaps", ServerCodec::Bitmaps}};
// How many frames a second each workload changes the screen: a client showing a fifth of that is frozen.
const std::map<std::string, double> kChangeRate = {
    {"full", 30}, {"static", 0}, {"typing", 15}, {"scrolling", 30}};

std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            out.push_back(part);
    return out;
}

bool has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// ---- the server ----

// The shadow server's certificate as the client's trust store pins it: SHA-256, lower-case, colon-separated.
std::string certificate_fingerprint(const std::filesystem::path& pem) {
    FILE* f = std::fopen(pem.c_str(), "r");
    if (!f)
        return {};
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!cert)
        return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    const bool ok = X509_digest(cert, EVP_sha256(), md, &n) == 1;
    X509_free(cert);
    std::string out;
    for (unsigned i = 0; ok && i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof(b), i ? ":%02x" : "%02x", md[i]);
        out += b;
    }
    return out;
}

// One server: its screen, the workload drawn on it, the shadow server with one codec, and the probe's
// reports of the keys that reached it.
class Server {
  public:
    Server(const Layout& layout, const Codec& codec, const std::string& workload,
           const std::filesystem::path& home)
        : screen_(layout.width, layout.height) {
        if (!screen_.ok())
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        drawer_ = ChildProcess({NORVAK_BENCH_SCREEN, workload}, {"DISPLAY=" + screen_.display()}, fds[1]);
        close(fds[1]);
        keys_ = fds[0];
        fcntl(keys_, F_SETFL, O_NONBLOCK);
        const auto config = home / ("shadow-" + layout.name + "-" + codec.name + "-" + workload);
        ShadowOptions options;
        options.codec = codec.server;
        shadow_ = std::make_unique<ShadowServer>(screen_, config, options);
        fingerprint_ = certificate_fingerprint(config / "freerdp" / "shadow" / "shadow.crt");
    }
    ~Server() {
        if (keys_ >= 0)
            close(keys_);
    }
    bool ok() const { return shadow_ && shadow_->ok() && !fingerprint_.empty(); }
    uint16_t port() const { return shadow_->port(); }
    const std::string& fingerprint() const { return fingerprint_; }

    // The keys that arrived since the last call: when each arrived and when the patch was redrawn.
    std::vector<std::pair<double, double>> keys() {
        char buf[4096];
        for (ssize_t n; (n = read(keys_, buf, sizeof(buf))) > 0;)
            pending_.append(buf, size_t(n));
        std::vector<std::pair<double, double>> out;
        for (size_t nl; (nl = pending_.find('\n')) != std::string::npos; pending_.erase(0, nl + 1)) {
            double arrived = 0, drawn = 0;
            if (std::sscanf(pending_.c_str(), "key %lf %lf", &arrived, &drawn) == 2)
                out.emplace_back(arrived, drawn);
        }
        return out;
    }

  private:
    Xvfb screen_;
    ChildProcess drawer_;
    int keys_ = -1;
    std::string pending_;
    std::unique_ptr<ShadowServer> shadow_;
    std::string fingerprint_;
};

// ---- the clients ----

enum class Who { Ours, Xfreerdp, Remmina };

struct ClientKind {
    Who who;
    std::string key, name;
};
const std::vector<ClientKind> kClients = {{Who::Ours, "ours", "NorvakRDP"},
                                          {Who::Xfreerdp, "xfreerdp3", "xfreerdp3 /gdi:sw"},
                                          {Who::Remmina, "remmina", "Remmina"}};

std::vector<std::string> private_env(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "run");
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    return {"HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "run").string(),
            "NO_COLOR=1"};
}

// A home for NorvakRDP with one connection to the server and the server's certificate pinned, as after a
// user's first connection.
std::string seed_ours(const std::filesystem::path& home, const Server& server, const Layout& layout) {
    const auto data = home / ".local/share/norvakrdp";
    auto opened = db::Database::open_in(data);
    if (!opened)
        return opened.error().describe();
    auto id = opened.value().add_server("bench", -1);
    if (!id)
        return id.error().describe();
    if (auto st =
            opened.value().update_server_details(id.value(), "127.0.0.1", std::to_string(server.port()),
                                                 "bench", layout.resolution, false, false, "Auto", "Medium");
        !st)
        return st.error().describe();
    auto hosts = tofu::store::open_in(data);
    if (!hosts)
        return hosts.error().describe();
    if (auto st =
            tofu::store::pin(hosts.value().get(), "127.0.0.1", server.port(), server.fingerprint(), "", "");
        !st)
        return st.error().describe();
    return {};
}

std::string remmina_profile(const std::filesystem::path& home, uint16_t port, const Layout& layout) {
    std::filesystem::create_directories(home);
    const auto path = home / "bench.remmina";
    std::ofstream f(path);
    f << "[remmina]\nname=bench\nprotocol=RDP\nserver=127.0.0.1:" << port << "\nusername=bench\npassword=\n"
      << "colordepth=99\nquality=9\nresolution_mode=0\nresolution_width=" << layout.width
      << "\nresolution_height=" << layout.height << "\nwindow_width=" << kScreenW
      << "\nwindow_height=" << kScreenH
      << "\ncert_ignore=1\ndisableclipboard=1\nsound=off\nviewmode=1\nscale=0\nglyph-cache=0\n"
      << "disable_fastpath=0\nignore-tls-errors=1\n";
    return path.string();
}

// One client with `sessions` sessions to the server, on a screen of its own.
class Client {
  public:
    Client(const ClientKind& kind, Server& server, const Layout& layout, const std::filesystem::path& home,
           int sessions)
        : kind_(kind), x_(kScreenW, kScreenH) {
        start(server, layout, home, sessions);
    }
    ~Client() {
        // The whole tree: a wrapper may have started the client.
        for (auto& p : processes_)
            for (int pid : process_tree(p.pid()))
                if (pid != p.pid())
                    kill(pid, SIGTERM);
        processes_.clear();
    }

    bool ok() const { return ok_; }
    const std::string& failure() const { return failure_; }
    bool running() {
        for (auto& p : processes_)
            if (!p.running())
                return false;
        return !processes_.empty();
    }
    std::vector<int> pids() const {
        std::vector<int> out;
        for (const auto& p : processes_)
            out.push_back(p.pid());
        return out;
    }
    int x_pid() const { return x_.pid(); }
    XScreen& screen() { return *screen_; }
    const Box& patch() const { return patch_; }

  private:
    void start(Server& server, const Layout& layout, const std::filesystem::path& home, int sessions) {
        if (!x_.ok())
            return fail("no X server");
        screen_ = std::make_unique<XScreen>(x_.display());
        if (!screen_->ok())
            return fail("no DAMAGE or XTEST on the client's display");
        std::filesystem::remove_all(home);
        auto env = private_env(home);
        env.push_back("DISPLAY=" + x_.display());
        const std::string port = std::to_string(server.port());
        switch (kind_.who) {
        case Who::Ours: {
            if (auto error = seed_ours(home, server, layout); !error.empty())
                return fail("home: " + error);
            env.push_back("QT_QPA_PLATFORM=xcb");
            env.push_back(std::string("NORVAK_RDP_ADDIN_PATH=") + NORVAK_ADDIN_BUILD_DIR);
            processes_.emplace_back(std::vector<std::string>{NORVAK_BINARY}, env);
            // The window as a user has it: 1920 x 1200, then the connection opened from the sidebar.
            if (!wait_for([&] { return screen_->main_window() != 0; }, 30))
                return fail("no window");
            screen_->move_resize(screen_->main_window(), 0, 0, kScreenW, kScreenH);
            sleep_s(1.5);
            for (int i = 1; i <= sessions; ++i) {
                screen_->click(kFirstRowX, kFirstRowY);
                sleep_s(0.8);
                screen_->click(kConnectX, kConnectY);
                if (!wait_for([&] { return connections_to(server.port()) >= i; }, 30))
                    return fail("session " + std::to_string(i) + " did not connect");
                if (!wait_for([&] { return screen_->find_patch().has_value(); }, 30))
                    return fail("session " + std::to_string(i) + " shows no picture");
            }
            break;
        }
        case Who::Xfreerdp:
            for (int i = 1; i <= sessions; ++i) {
                processes_.emplace_back(std::vector<std::string>{"/usr/bin/xfreerdp3", "/v:127.0.0.1:" + port,
                                                                 "/u:bench", "/p:bench", "/cert:ignore",
                                                                 "/gdi:sw",
                                                                 "/size:" + std::to_string(layout.width) +
                                                                     "x" + std::to_string(layout.height),
                                                                 "-clipboard", "/audio-mode:2"},
                                        env);
                if (!wait_for([&] { return connections_to(server.port()) >= i; }, 30))
                    return fail("session " + std::to_string(i) + " did not connect");
            }
            break;
        case Who::Remmina: {
            // A D-Bus session of its own: later connections go through it to the running Remmina, as tabs of
            // its window, and the program started for them exits.
            int fds[2];
            if (pipe(fds) != 0)
                return fail("no pipe");
            processes_.emplace_back(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                                             "--print-address=1"},
                                    env, fds[1]);
            close(fds[1]);
            std::string address;
            char ch;
            pollfd p{fds[0], POLLIN, 0};
            while (poll(&p, 1, 5000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n')
                address += ch;
            close(fds[0]);
            if (address.empty())
                return fail("no D-Bus session");
            env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
            const std::string profile = remmina_profile(home / "profile", server.port(), layout);
            for (int i = 1; i <= sessions; ++i) {
                (i == 1 ? processes_ : helpers_)
                    .emplace_back(std::vector<std::string>{"/usr/bin/remmina", "-c", profile}, env);
                if (!wait_for([&] { return connections_to(server.port()) >= i; }, 30))
                    return fail("session " + std::to_string(i) + " did not connect");
            }
            break;
        }
        }
        if (!wait_for([&] { return screen_->find_patch().has_value(); }, 40))
            return fail("no picture");
        patch_ = *screen_->find_patch();
        // Keys to the client's window; the pointer out of the way, where it asks for nothing.
        Box box;
        const unsigned long window = screen_->main_window(&box);
        if (kind_.who != Who::Ours)
            screen_->click(box.cx(), box.cy());
        screen_->focus(window);
        screen_->move_pointer(kind_.who == Who::Ours ? 128 : box.x + box.w - 1,
                              kind_.who == Who::Ours ? 700 : box.y + box.h - 1);
        ok_ = true;
    }
    // With NORVAK_BENCH_SHOTS set, a client that fails leaves a screenshot of its screen there.
    void fail(const std::string& why) {
        failure_ = why;
        ok_ = false;
        if (const char* dir = std::getenv("NORVAK_BENCH_SHOTS"); dir && x_.ok()) {
            static int n = 0;
            const std::string path =
                std::string(dir) + "/failed-" + kind_.key + "-" + std::to_string(++n) + ".png";
            x_.run({"/usr/bin/import", "-window", "root", path});
            failure_ += " (" + path + ")";
        }
    }
    bool wait_for(const std::function<bool()>& done, double seconds) {
        const double until = now_s() + seconds;
        while (now_s() < until) {
            for (auto& p : processes_)
                if (!p.running())
                    return false;
            if (done())
                return true;
            sleep_s(0.2);
        }
        return false;
    }

    ClientKind kind_;
    Xvfb x_;
    std::unique_ptr<XScreen> screen_;
    std::vector<ChildProcess> processes_;
    std::vector<ChildProcess> helpers_; // programs that hand their work to the client and exit
    Box patch_;
    bool ok_ = false;
    std::string failure_;
};

// ---- measurements ----

struct Sample {
    bool ok = false;
    std::string status; // why not, when not ok
    double client_cpu = 0, x_cpu = 0, shown = 0, wakeups = 0;
    double scale = -1; // how the desktop is shown: the probe patch's width on the screen over its own
    std::map<std::string, double> threads;
    std::vector<double> latency, to_server, to_screen; // ms
    int probes_lost = 0;
    double total() const { return client_cpu + x_cpu; }
};

class Counters {
  public:
    explicit Counters(const std::vector<int>& roots) {
        for (int pid : roots)
            trees_.emplace_back(pid);
    }
    void sample() {
        for (auto& t : trees_)
            t.sample();
    }
    double cpu() const {
        double s = 0;
        for (const auto& t : trees_)
            s += t.cpu_s();
        return s;
    }
    long wakeups() const {
        long s = 0;
        for (const auto& t : trees_)
            s += t.wakeups();
        return s;
    }
    std::map<std::string, double> threads() const {
        std::map<std::string, double> out;
        for (const auto& t : trees_)
            for (const auto& [name, cpu] : t.threads())
                out[name] += cpu;
        return out;
    }

  private:
    std::vector<TreeCounters> trees_;
};

// Keys injected one at a time, each timed until the client's screen shows the patch flipped.
void probe_latency(Client& c, Server& server, int probes, Sample& s) {
    XScreen& x = c.screen();
    server.keys(); // anything from before
    for (int i = 0; i < probes; ++i) {
        sleep_s(0.15 + 0.01 * (i * 7 % 11)); // not in step with the server's frames
        const PatchColour before = x.patch_colour(c.patch());
        if (before == PatchColour::Unseen) {
            ++s.probes_lost;
            continue;
        }
        double t = 0;
        while (x.wait_damage(now_s() + 0.001, &t)) {
        }
        const double pressed = x.tap_key();
        double shown = -1;
        const double deadline = pressed + 3;
        while (shown < 0 && x.wait_damage(deadline, &t)) {
            const PatchColour now = x.patch_colour(c.patch());
            if (now != before && now != PatchColour::Unseen)
                shown = t;
        }
        const double wait_server = now_s() + 0.5;
        std::vector<std::pair<double, double>> keys;
        while (keys.empty() && now_s() < wait_server) {
            keys = server.keys();
            if (keys.empty())
                sleep_s(0.005);
        }
        if (shown < 0 || keys.size() != 1) {
            ++s.probes_lost;
            // A key that went astray leaves the patch in an unknown state: the next probe reads it again.
            continue;
        }
        s.latency.push_back((shown - pressed) * 1000);
        s.to_server.push_back((keys[0].first - pressed) * 1000);
        s.to_screen.push_back((shown - keys[0].second) * 1000);
    }
}

Sample run_cpu(const ClientKind& kind, Server& server, const Layout& layout, const std::string& workload,
               const Options& o, const std::filesystem::path& home) {
    Sample s;
    Client c(kind, server, layout, home, 1);
    if (!c.ok()) {
        s.status = c.failure();
        return s;
    }
    sleep_s(2); // past the first full frames
    Counters counters(c.pids());
    counters.sample();
    const double x0 = proc_cpu_s(c.x_pid()), t0 = now_s();
    const long frames = c.screen().count_frames(t0 + o.seconds);
    Counters end = counters;
    end.sample();
    const double wall = now_s() - t0;
    s.client_cpu = (end.cpu() - counters.cpu()) / wall;
    s.x_cpu = (proc_cpu_s(c.x_pid()) - x0) / wall;
    s.wakeups = double(end.wakeups() - counters.wakeups()) / wall;
    s.shown = double(frames) / wall;
    s.scale = c.patch().w / double(kPatch);
    const auto threads0 = counters.threads();
    for (const auto& [name, cpu] : end.threads())
        s.threads[name] = (cpu - (threads0.count(name) ? threads0.at(name) : 0)) / wall;
    if (!c.running()) {
        s.status = "ended during the run";
        return s;
    }
    if (s.shown < kChangeRate.at(workload) / 5) {
        s.status = "frozen (" + std::to_string(int(s.shown)) + " frames/s shown)";
        return s;
    }
    if (workload == "static")
        probe_latency(c, server, o.probes, s);
    s.ok = true;
    return s;
}

// ---- tables ----

double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

std::string num(double v, int precision = 2) {
    if (v < 0)
        return "-";
    char b[32];
    std::snprintf(b, sizeof(b), "%.*f", precision, v);
    return b;
}

struct Summary {
    double client = -1, x = -1, total = -1, shown = -1, wakeups = -1, scale = -1;
    double latency = -1, latency95 = -1, to_server = -1, to_screen = -1;
    int runs = 0, probes = 0, lost = 0;
    std::vector<std::string> failures;
    std::map<std::string, double> threads;
};

Summary summarise(const std::vector<Sample>& samples) {
    Summary m;
    std::vector<double> client, x, total, shown, wakeups, scale, latency, to_server, to_screen;
    std::map<std::string, std::vector<double>> threads;
    for (const auto& s : samples) {
        if (!s.ok) {
            m.failures.push_back(s.status);
            continue;
        }
        ++m.runs;
        client.push_back(s.client_cpu);
        x.push_back(s.x_cpu);
        total.push_back(s.total());
        shown.push_back(s.shown);
        wakeups.push_back(s.wakeups);
        scale.push_back(s.scale);
        latency.insert(latency.end(), s.latency.begin(), s.latency.end());
        to_server.insert(to_server.end(), s.to_server.begin(), s.to_server.end());
        to_screen.insert(to_screen.end(), s.to_screen.begin(), s.to_screen.end());
        m.lost += s.probes_lost;
        for (const auto& [name, cpu] : s.threads)
            threads[name].push_back(cpu);
    }
    m.client = median(client);
    m.x = median(x);
    m.total = median(total);
    m.shown = median(shown);
    m.wakeups = median(wakeups);
    m.scale = median(scale);
    m.latency = median(latency);
    m.latency95 = percentile(latency, 0.95);
    m.to_server = median(to_server);
    m.to_screen = median(to_screen);
    m.probes = int(latency.size());
    for (auto& [name, v] : threads)
        m.threads[name] = median(v);
    return m;
}

std::string ratio(double a, double b) {
    return a > 0 && b > 0 ? num(a / b) : std::string("-");
}

// A CPU ratio, or "idle" where both sides are at rest.
std::string cpu_ratio(double ours, double peer) {
    if (ours >= 0 && peer >= 0 && ours < kIdle && peer < kIdle)
        return "idle";
    return ratio(ours, peer);
}

struct CellResult {
    std::string layout, codec, workload;
    std::map<std::string, Summary> by_client;
};

void print_cell(const CellResult& cell, const std::vector<ClientKind>& clients) {
    std::printf("\n%s layout, %s, %s  (%s)\n", cell.layout.c_str(), cell.codec.c_str(), cell.workload.c_str(),
                load_average().c_str());
    std::printf("  %-20s %7s %7s %7s %8s %9s %6s %5s\n", "client", "client", "X srv", "total", "shown/s",
                "wake-ups/s", "scale", "runs");
    for (const auto& k : clients) {
        const Summary& m = cell.by_client.at(k.key);
        std::printf("  %-20s %7s %7s %7s %8s %9s %6s %5d", k.name.c_str(), num(m.client).c_str(),
                    num(m.x).c_str(), num(m.total).c_str(), num(m.shown, 1).c_str(),
                    num(m.wakeups, 0).c_str(), num(m.scale, 3).c_str(), m.runs);
        for (const auto& f : m.failures)
            std::printf("  [%s]", f.c_str());
        std::printf("\n");
    }
    for (const auto& k : clients) {
        const Summary& m = cell.by_client.at(k.key);
        if (m.probes > 0)
            std::printf("  latency %-12s median %s ms, p95 %s ms; key -> server %s ms, server -> screen %s "
                        "ms (%d probes, "
                        "%d lost)\n",
                        k.key.c_str(), num(m.latency, 1).c_str(), num(m.latency95, 1).c_str(),
                        num(m.to_server, 1).c_str(), num(m.to_screen, 1).c_str(), m.probes, m.lost);
    }
    if (cell.by_client.count("ours")) {
        const Summary& m = cell.by_client.at("ours");
        std::vector<std::pair<double, std::string>> by;
        for (const auto& [name, cpu] : m.threads)
            by.emplace_back(cpu, name);
        std::sort(by.rbegin(), by.rend());
        std::printf("  NorvakRDP by thread (s/s):");
        for (size_t i = 0; i < by.size() && i < 8; ++i)
            if (by[i].first >= 0.005)
                std::printf(" %s %.3f;", by[i].second.c_str(), by[i].first);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// The cheapest peer's total and name.
std::pair<double, std::string> cheapest_peer(const CellResult& cell) {
    double best = -1;
    std::string name;
    for (const auto& [key, m] : cell.by_client)
        if (key != "ours" && m.total > 0 && (best < 0 || m.total < best)) {
            best = m.total;
            name = key;
        }
    return {best, name};
}

void print_summary(const std::vector<CellResult>& cells, const std::vector<ClientKind>& clients) {
    std::printf("\nCPU, client + its X server, s/s (medians)\n");
    std::printf("  %-8s %-12s %-10s", "layout", "codec", "workload");
    for (const auto& k : clients)
        std::printf(" %10s", k.key.c_str());
    std::printf(" %18s %14s\n", "ours/cheapest", "ours/xfreerdp3");
    for (const auto& cell : cells) {
        std::printf("  %-8s %-12s %-10s", cell.layout.c_str(), cell.codec.c_str(), cell.workload.c_str());
        for (const auto& k : clients) {
            const Summary& m = cell.by_client.at(k.key);
            std::printf(" %10s", m.runs ? num(m.total, 3).c_str() : "failed");
        }
        const auto [best, name] = cheapest_peer(cell);
        const double ours = cell.by_client.count("ours") ? cell.by_client.at("ours").total : -1;
        const double xf = cell.by_client.count("xfreerdp3") ? cell.by_client.at("xfreerdp3").total : -1;
        const std::string to_cheapest = cpu_ratio(ours, best), to_xfreerdp = cpu_ratio(ours, xf);
        // Goals: no more than the cheapest peer; on the way, no more than 1.25 x xfreerdp3.
        const bool met = to_cheapest == "idle" || (ours > 0 && best > 0 && ours <= best);
        const bool on_the_way = to_xfreerdp == "idle" || (ours > 0 && xf > 0 && ours <= 1.25 * xf);
        std::printf(" %10s (%-6s) %14s  %s\n", to_cheapest.c_str(), name.substr(0, 6).c_str(),
                    to_xfreerdp.c_str(),
                    met          ? "met"
                    : on_the_way ? "<= 1.25 x xfreerdp3"
                                 : "missed");
    }
    std::printf("\nlatency, key on the client's display -> the server's change on the client's screen, ms: "
                "median / p95 "
                "(key -> server, server -> screen medians)\n");
    for (const auto& cell : cells) {
        if (cell.workload != "static")
            continue;
        std::printf("  %-8s %-12s", cell.layout.c_str(), cell.codec.c_str());
        double best = -1, best95 = -1;
        for (const auto& k : clients) {
            const Summary& m = cell.by_client.at(k.key);
            std::printf("  %s %s / %s (%s, %s)", k.key.c_str(), num(m.latency, 1).c_str(),
                        num(m.latency95, 1).c_str(), num(m.to_server, 1).c_str(),
                        num(m.to_screen, 1).c_str());
            if (k.key != "ours" && m.latency > 0) {
                best = best < 0 ? m.latency : std::min(best, m.latency);
                best95 = best95 < 0 ? m.latency95 : std::min(best95, m.latency95);
            }
        }
        if (cell.by_client.count("ours"))
            std::printf("  ours/best peer %s / %s", ratio(cell.by_client.at("ours").latency, best).c_str(),
                        ratio(cell.by_client.at("ours").latency95, best95).c_str());
        std::printf("\n");
    }
    std::printf("\nwake-ups per second, client (static desktop)\n");
    for (const auto& cell : cells) {
        if (cell.workload != "static")
            continue;
        std::printf("  %-8s %-12s", cell.layout.c_str(), cell.codec.c_str());
        for (const auto& k : clients)
            std::printf("  %s %s", k.key.c_str(), num(cell.by_client.at(k.key).wakeups, 0).c_str());
        std::printf("\n");
    }
    std::fflush(stdout);
}

// ---- memory ----

void run_memory(const Options& o, const std::vector<ClientKind>& clients, const std::filesystem::path& home) {
    const Layout& layout = kLayouts[1];
    const Codec& codec = kCodecs[0];
    Server server(layout, codec, "full", home);
    if (!server.ok()) {
        std::printf("memory: no server\n");
        return;
    }
    const std::vector<int> counts = {1, 3, 5};
    std::map<std::string, std::map<int, std::vector<double>>> pss;
    std::map<std::string, std::vector<std::string>> failures;
    for (int r = 0; r < o.repeats; ++r)
        for (int n : counts)
            for (const auto& k : clients) {
                Client c(k, server, layout, home / ("client-" + k.key), n);
                if (!c.ok()) {
                    failures[k.key].push_back(std::to_string(n) + ": " + c.failure());
                    continue;
                }
                sleep_s(6); // every session painting, buffers in use
                double mib = 0;
                for (int pid : c.pids())
                    mib += tree_pss_mib(pid);
                pss[k.key][n].push_back(mib);
                std::fprintf(stderr, "  [memory, run %d] %s, %d sessions: %.0f MiB\n", r + 1, k.key.c_str(),
                             n, mib);
            }
    std::printf("\nmemory, PSS of the client in MiB (medians): %s desktop, %s, every pixel changing (%s)\n",
                layout.name.c_str(), codec.name.c_str(), load_average().c_str());
    std::printf("  %-20s %8s %8s %8s %18s\n", "client", "1", "3", "5", "per added session");
    std::map<std::string, double> per_added;
    for (const auto& k : clients) {
        const double one = median(pss[k.key][1]), five = median(pss[k.key][5]);
        per_added[k.key] = one > 0 && five > 0 ? (five - one) / 4 : -1;
        std::printf("  %-20s %8s %8s %8s %18s", k.name.c_str(), num(one, 0).c_str(),
                    num(median(pss[k.key][3]), 0).c_str(), num(five, 0).c_str(),
                    num(per_added[k.key], 1).c_str());
        for (const auto& f : failures[k.key])
            std::printf("  [%s]", f.c_str());
        std::printf("\n");
    }
    if (per_added.count("ours")) {
        std::printf(
            "  per added session, ours / xfreerdp3 %s (goal <= 1), ours / Remmina %s (goal <= 1)\n",
            ratio(per_added["ours"], per_added.count("xfreerdp3") ? per_added["xfreerdp3"] : -1).c_str(),
            ratio(per_added["ours"], per_added.count("remmina") ? per_added["remmina"] : -1).c_str());
    }
    std::fflush(stdout);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--seconds")
            o.seconds = std::max(1, std::atoi(v.c_str()));
        else if (k == "--repeats")
            o.repeats = std::max(1, std::atoi(v.c_str()));
        else if (k == "--probes")
            o.probes = std::max(1, std::atoi(v.c_str()));
        else if (k == "--layouts")
            o.layouts = split(v);
        else if (k == "--codecs")
            o.codecs = split(v);
        else if (k == "--workloads")
            o.workloads = split(v);
        else if (k == "--parts")
            o.parts = split(v);
        else if (k == "--clients")
            o.clients = split(v);
        else
            std::fprintf(stderr, "unknown option %s\n", k.c_str());
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<ClientKind> clients;
    for (const auto& k : kClients)
        if (has(o.clients, k.key) && (k.who != Who::Remmina || std::filesystem::exists("/usr/bin/remmina")))
            clients.push_back(k);
    // Other benchmarks on this machine would disturb the figures: one at a time. The lock is this
    // process's alone: a server or client it started and that outlives it must not keep the next run waiting.
    const int lock = open("/tmp/norvak-bench.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "waiting for /tmp/norvak-bench.lock\n");
        flock(lock, LOCK_EX);
    }
    TempHome home;
    std::printf(
        "Frame benchmark: clients on a 1920x1200 screen each; NorvakRDP's session view %dx%d.\n"
        "%d alternating runs of %d s per client, medians. CPU in s/s (client + its own X server). %s\n",
        kView.w, kView.h, o.repeats, o.seconds, load_average().c_str());
    std::fflush(stdout);
    std::vector<CellResult> cells;
    if (has(o.parts, "cpu"))
        for (const auto& layout : kLayouts) {
            if (!has(o.layouts, layout.name))
                continue;
            for (const auto& codec : kCodecs) {
                if (!has(o.codecs, codec.name))
                    continue;
                for (const auto& workload : o.workloads) {
                    Server server(layout, codec, workload, home.path());
                    if (!server.ok()) {
                        std::fprintf(stderr, "no server for %s %s %s\n", layout.name.c_str(),
                                     codec.name.c_str(), workload.c_str());
                        continue;
                    }
                    std::map<std::string, std::vector<Sample>> samples;
                    for (int r = 0; r < o.repeats; ++r)
                        for (const auto& k : clients) {
                            samples[k.key].push_back(
                                run_cpu(k, server, layout, workload, o, home.path() / ("client-" + k.key)));
                            const Sample& s = samples[k.key].back();
                            std::fprintf(stderr, "  [%s %s %s, run %d] %s: %s\n", layout.name.c_str(),
                                         codec.name.c_str(), workload.c_str(), r + 1, k.key.c_str(),
                                         s.ok ? (num(s.client_cpu, 3) + " + " + num(s.x_cpu, 3) + " s/s, " +
                                                 num(s.shown, 1) + " shown/s")
                                                    .c_str()
                                              : s.status.c_str());
                        }
                    CellResult cell{layout.name, codec.name, workload, {}};
                    for (const auto& k : clients)
                        cell.by_client[k.key] = summarise(samples[k.key]);
                    print_cell(cell, clients);
                    cells.push_back(std::move(cell));
                }
            }
        }
    if (!cells.empty())
        print_summary(cells, clients);
    if (has(o.parts, "memory"))
        run_memory(o, clients, home.path());
    std::printf("\n%s\n", load_average().c_str());
    return 0;
}
