// Frame benchmark: what a user's machine spends to show a remote desktop. FreeRDP's shadow server serves
// a 1920×1080 Xvfb screen showing a moving picture (every pixel changes 30 times a second, compressible
// as a desktop is), once with the graphics pipeline and once without. Each client runs on an Xvfb of its
// own, and every client is measured the same way: CPU of the client and of its X server from /proc, peak
// RSS, and the frames it put on its screen as X DAMAGE bursts on that screen's root window. Clients:
// - the decode floor: our engine handing frames to a window contract with no screen (its hand-overs
//   are the server's frames, printed as the server's frame rate);
// - NorvakRDP: the real main window (QML, the session view's FrameItem) on xcb, with the renderer
//   start-up picks (Qt Quick's software renderer here) and with the hardware scene graph on llvmpipe;
// - xfreerdp3 /gdi:sw and Remmina (its RDP plug-in, a private home).
// Runs alternate, three of each by default; the tables show medians.
// Usage: bench_frames [seconds per run, default 10] [repeats, default 3]
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app-window/renderer_choice.h"
#include "log.h"
#include "main/controller.h"
#include "rdp/addins.h"
#include "rdp/input_events.h"
#include "security/trust_store.h"
#include "support/event_loop.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// The window's tab bar sits above the session view: the screen is that much taller, so that the view
// shows the desktop at its own size, as xfreerdp3 does.
constexpr int kTabBar = 48;

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// utime + stime of a process or thread from its stat file, and its name.
std::pair<double, std::string> stat_cpu(const std::string& stat_path) {
    const std::string stat = read_file(stat_path);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return {0, ""};
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return {double(utime + stime) / double(sysconf(_SC_CLK_TCK)), stat.substr(open + 1, close - open - 1)};
}

double proc_cpu_s(int pid) { return pid > 0 ? stat_cpu("/proc/" + std::to_string(pid) + "/stat").first : 0; }

// The process and all its descendants (a client started through a wrapper such as dbus-run-session).
std::vector<int> process_tree(int root) {
    std::map<int, std::vector<int>> children;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            if (!std::isdigit(static_cast<unsigned char>(e->d_name[0])))
                continue;
            const std::string stat = read_file(std::string("/proc/") + e->d_name + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state;
            int ppid = 0;
            rest >> state >> ppid;
            children[ppid].push_back(std::atoi(e->d_name));
        }
        closedir(d);
    }
    std::vector<int> out{root};
    for (size_t i = 0; i < out.size(); ++i)
        for (int c : children[out[i]])
            out.push_back(c);
    return out;
}

double tree_cpu_s(int root, std::map<int, double>& seen) {
    for (int pid : process_tree(root))
        seen[pid] = std::max(seen[pid], proc_cpu_s(pid));
    double total = 0;
    for (const auto& [pid, cpu] : seen)
        total += cpu;
    return total;
}

// CPU by thread name (numbered pools folded: "llvmpipe-3" counts as "llvmpipe-*").
std::map<std::string, double> thread_cpu(int pid) {
    std::map<std::string, double> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            auto [cpu, name] = stat_cpu(dir + "/" + e->d_name + "/stat");
            while (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back())))
                name.pop_back();
            if (!name.empty() && (name.back() == '-' || name.back() == ':' || name.back() == '_'))
                name += "*";
            out[name] += cpu;
        }
        closedir(d);
    }
    return out;
}

long status_kb(int pid, const char* key) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return 0;
}

// ---- the in-process clients (this program run with --child) ----

volatile std::sig_atomic_t g_stop = 0;

// Writes "ready <idle RSS kB>" once the window stands and "frames <hand-overs>" as they come.
struct StatusFile {
    std::string path;
    long idle_rss_kb = 0;
    long frames = 0;
    bool connected = false;
    void write() const {
        const std::string tmp = path + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fprintf(f, "%ld %ld %d\n", idle_rss_kb, frames, connected ? 1 : 0);
            std::fclose(f);
            std::rename(tmp.c_str(), path.c_str());
        }
    }
};

ConnectionValues bench_values(uint16_t port) {
    ConnectionValues v;
    v.id = 1;
    v.address = "127.0.0.1";
    v.port = std::to_string(port);
    v.username = "bench";
    v.password = "bench";
    v.resolution = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    v.clipboard = false;
    v.audio = false;
    v.security_protocol = "Auto";
    v.quality = "Best";
    return v;
}

// "floor": the engine and a window contract without a screen; "window": the real main window on xcb.
int run_child(const std::string& mode, uint16_t port, const std::string& status_path) {
    int argc = 1;
    char arg0[] = "bench_frames";
    char* argv[] = {arg0, nullptr};
    if (mode == "floor")
        qputenv("QT_QPA_PLATFORM", "offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    TempHome home;
    logging::init_with(logging::Filter::nothing(), false, [](const std::string&) {});
    rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
    rdp::ensure_crypto_providers();
    tofu::set_prompt_handler([](const tofu::CertPrompt&) { return tofu::TrustChoice::AcceptOnce; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });

    MainWindowPtr window;
    if (mode == "floor") {
        window = MainWindow::create_headless({kWidth + 300, kHeight + 100}, 1.0);
    } else {
        renderer::choose();
        auto created = MainWindow::create();
        if (!created)
            return 1;
        window = created.value();
        window->set_sidebar_visible(false);
        window->window()->setGeometry(0, 0, kWidth, kHeight + kTabBar);
        window->window()->show();
        if (!wait_until([&] { return window->window()->isExposed(); }, 20000))
            return 1;
        wait_until([] { return false; }, 1500); // the idle window settles: fonts, first renders
    }
    Controller controller{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
    connect_remaining_handlers(*window, controller);
    StatusFile status{status_path};
    status.idle_rss_kb = status_kb(getpid(), "VmRSS:");
    status.write();
    QObject::connect(window->state(), &WindowState::active_frame_changed, [&] { ++status.frames; });
    window->connect_rdp(bench_values(port));
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        status.connected = window->active_frame() != nullptr;
        status.write();
        if (g_stop)
            QCoreApplication::quit();
    });
    tick.start(100);
    app.exec();
    std::fflush(stdout);
    _exit(0); // the session thread is detached
}

// ---- the parent: servers, clients, measurements ----

struct Sample {
    double client_cpu = 0; // s/s
    double x_cpu = 0;      // s/s, the client's own X server
    double shown_fps = 0;  // DAMAGE bursts per second on the client's screen
    double handed_fps = -1; // ours: frames the engine handed to the window per second
    double peak_mib = 0;
    double idle_mib = -1; // ours: RSS of the idle window just before connecting
    std::map<std::string, double> threads; // s/s by thread name
    bool ok = false;
    double total() const { return client_cpu + x_cpu; }
};

struct Client {
    std::string name;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    bool in_process = false; // this program's --child: reports through a status file
    bool headless = false;   // no screen: no X server, no frames to count
};

struct StatusRead {
    long idle_kb = -1, frames = 0;
    bool connected = false;
};
StatusRead read_status(const std::string& path) {
    StatusRead r;
    std::istringstream in(read_file(path));
    int c = 0;
    if (in >> r.idle_kb >> r.frames >> c)
        r.connected = c != 0;
    else
        r.idle_kb = -1;
    return r;
}

// Counts DAMAGE bursts on a display from now until stop().
class DamageCounter {
  public:
    explicit DamageCounter(const std::string& display) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        process_ = ChildProcess({NORVAK_BENCH_DAMAGE}, {"DISPLAY=" + display}, fds[1]);
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[64] = {0};
        ready_ = out_ && std::fgets(line, sizeof(line), out_);
    }
    ~DamageCounter() {
        if (out_)
            std::fclose(out_);
    }
    long stop() {
        if (!ready_)
            return -1;
        kill(process_.pid(), SIGTERM);
        char line[64] = {0};
        const long frames = std::fgets(line, sizeof(line), out_) ? std::atol(line) : -1;
        process_.stop();
        return frames;
    }

  private:
    ChildProcess process_;
    FILE* out_ = nullptr;
    bool ready_ = false;
};

Sample run_client(const Client& c, int seconds, const std::filesystem::path& scratch) {
    Sample s;
    std::optional<Xvfb> x;
    std::vector<std::string> env = c.env;
    if (!c.headless) {
        x.emplace(kWidth, kHeight + kTabBar);
        if (!x->ok())
            return s;
        env.push_back("DISPLAY=" + x->display());
    }
    const std::string status_path = (scratch / ("status-" + std::to_string(getpid()))).string();
    std::filesystem::remove(status_path);
    std::vector<std::string> argv = c.argv;
    if (c.in_process)
        argv.push_back(status_path);
    const int devnull = open("/dev/null", O_WRONLY);
    ChildProcess client(argv, env, devnull);
    close(devnull);
    // Connected and painting: our clients say so, the others get a fixed start.
    const double t0 = now_s();
    if (c.in_process) {
        bool connected = false;
        for (int i = 0; i < 600 && !connected && client.running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connected = read_status(status_path).connected;
        }
        if (!connected) {
            std::fprintf(stderr, "%s: no frame\n", c.name.c_str());
            return s;
        }
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // past the first full frames
    if (!client.running()) {
        std::fprintf(stderr, "%s: ended before the measurement (%.1f s)\n", c.name.c_str(), now_s() - t0);
        return s;
    }
    std::optional<DamageCounter> damage;
    if (x)
        damage.emplace(x->display());
    const StatusRead before = read_status(status_path);
    const auto threads0 = thread_cpu(client.pid());
    std::map<int, double> seen0, seen1; // CPU by process of the client's tree
    const double cpu0 = tree_cpu_s(client.pid(), seen0), xcpu0 = x ? proc_cpu_s(x->pid()) : 0, wall0 = now_s();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (const auto& [pid, cpu] : seen0)
        seen1[pid] = cpu; // a process gone meanwhile keeps what it had
    const double cpu1 = tree_cpu_s(client.pid(), seen1), xcpu1 = x ? proc_cpu_s(x->pid()) : 0, wall = now_s() - wall0;
    const auto threads1 = thread_cpu(client.pid());
    long peak_kb = 0;
    for (int pid : process_tree(client.pid()))
        peak_kb = std::max(peak_kb, status_kb(pid, "VmHWM:"));
    const StatusRead after = read_status(status_path);
    const long shown = damage ? damage->stop() : -1;
    s.client_cpu = (cpu1 - cpu0) / wall;
    s.x_cpu = (xcpu1 - xcpu0) / wall;
    s.shown_fps = shown >= 0 ? shown / wall : -1;
    s.peak_mib = peak_kb / 1024.0;
    if (c.in_process) {
        s.handed_fps = (after.frames - before.frames) / wall;
        s.idle_mib = after.idle_kb / 1024.0;
    }
    for (const auto& [name, cpu] : threads1)
        s.threads[name] = (cpu - (threads0.count(name) ? threads0.at(name) : 0)) / wall;
    s.ok = true;
    kill(client.pid(), SIGTERM);
    for (int i = 0; i < 50 && client.running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.stop();
    std::filesystem::remove(status_path);
    return s;
}

double median(std::vector<double> v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return d < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Summary {
    double client = -1, x = -1, total = -1, shown = -1, handed = -1, peak = -1, idle = -1;
    std::map<std::string, double> threads;
    int runs = 0;
};

Summary summarise(const std::vector<Sample>& samples) {
    Summary m;
    std::vector<double> client, x, total, shown, handed, peak, idle;
    std::map<std::string, std::vector<double>> threads;
    for (const auto& s : samples) {
        if (!s.ok)
            continue;
        ++m.runs;
        client.push_back(s.client_cpu);
        x.push_back(s.x_cpu);
        total.push_back(s.total());
        shown.push_back(s.shown_fps);
        handed.push_back(s.handed_fps);
        peak.push_back(s.peak_mib);
        idle.push_back(s.idle_mib);
        for (const auto& [name, cpu] : s.threads)
            threads[name].push_back(cpu);
    }
    m.client = median(client);
    m.x = median(x);
    m.total = median(total);
    m.shown = median(shown);
    m.handed = median(handed);
    m.peak = median(peak);
    m.idle = median(idle);
    for (auto& [name, v] : threads)
        m.threads[name] = median(v);
    return m;
}

std::string num(double v, int precision = 2) {
    if (v < 0)
        return "-";
    char b[32];
    std::snprintf(b, sizeof(b), "%.*f", precision, v);
    return b;
}

// A Remmina profile for the server, in a private home that Remmina may write to.
std::string remmina_profile(const std::filesystem::path& home, uint16_t port, bool gfx) {
    std::filesystem::create_directories(home);
    const auto path = home / "bench.remmina";
    std::ofstream f(path);
    f << "[remmina]\nname=bench\nprotocol=RDP\nserver=127.0.0.1:" << port << "\nusername=bench\npassword=\n"
      << "colordepth=" << (gfx ? 99 : 32) << "\nquality=9\nresolution_mode=0\nresolution_width=" << kWidth
      << "\nresolution_height=" << kHeight << "\nwindow_width=" << kWidth << "\nwindow_height=" << kHeight + kTabBar
      << "\ncert_ignore=1\ndisableclipboard=1\nsound=off\nviewmode=1\nscale=0\nglyph-cache=0\n"
      << "disable_fastpath=0\nignore-tls-errors=1\n";
    return path.string();
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return run_child(argv[2], static_cast<uint16_t>(std::stoi(argv[3])), argv[4]);
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 10;
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 3;
    std::signal(SIGPIPE, SIG_IGN);
    TempHome home;
    const bool have_remmina = std::filesystem::exists("/usr/bin/remmina");
    std::printf("Frame benchmark: %dx%d, a moving picture changing every pixel 30 times a second, lossless codecs;\n"
                "%d alternating runs of %d s per client, medians. CPU in s/s (client + its own X server).\n",
                kWidth, kHeight, repeats, seconds);
    for (const bool gfx : {true, false}) {
        Xvfb x(kWidth, kHeight);
        if (!x.ok())
            return 1;
        ChildProcess screen({NORVAK_BENCH_SCREEN}, {"DISPLAY=" + x.display()});
        ShadowServer server(x, home.path() / (gfx ? "shadow-gfx" : "shadow"),
                            {.codec = gfx ? ServerCodec::Planar : ServerCodec::Bitmaps});
        if (!server.ok())
            return 1;
        const std::string port = std::to_string(server.port());
        const std::string self = argv[0];
        const auto peer_home = home.path() / (gfx ? "peer-gfx" : "peer");
        std::filesystem::create_directories(peer_home);
        const std::vector<std::string> peer_env = {"HOME=" + peer_home.string(),
                                                   "XDG_CONFIG_HOME=" + (peer_home / ".config").string(),
                                                   "XDG_DATA_HOME=" + (peer_home / ".local/share").string(),
                                                   "XDG_CACHE_HOME=" + (peer_home / ".cache").string()};
        std::vector<Client> clients = {
            {"decode floor", {self, "--child", "floor", port}, {}, true, true},
            {"NorvakRDP (software renderer)", {self, "--child", "window", port}, {}, true, false},
            {"NorvakRDP (OpenGL, llvmpipe)", {self, "--child", "window", port}, {"QSG_RHI_BACKEND=opengl"}, true, false},
            {"xfreerdp3 /gdi:sw",
             {"/usr/bin/xfreerdp3", "/v:127.0.0.1:" + port, "/u:bench", "/p:bench", "/cert:ignore", "/gdi:sw",
              "/size:" + std::to_string(kWidth) + "x" + std::to_string(kHeight), "-clipboard", "/audio-mode:2"},
             peer_env, false, false},
        };
        if (have_remmina) {
            const std::string profile = remmina_profile(peer_home / "remmina", server.port(), gfx);
            std::vector<std::string> env = peer_env;
            clients.push_back({"Remmina (FreeRDP 2)", {"/usr/bin/dbus-run-session", "--", "/usr/bin/remmina", "-c", profile},
                               env, false, false});
        }
        std::vector<std::vector<Sample>> samples(clients.size());
        for (int r = 0; r < repeats; ++r)
            for (size_t i = 0; i < clients.size(); ++i) {
                samples[i].push_back(run_client(clients[i], seconds, home.path()));
                std::fprintf(stderr, "  [%s, run %d] %s: %.2f + %.2f s/s, %.1f shown/s\n", gfx ? "gfx" : "no gfx",
                             r + 1, clients[i].name.c_str(), samples[i].back().client_cpu, samples[i].back().x_cpu,
                             samples[i].back().shown_fps);
            }
        std::vector<Summary> m;
        for (const auto& s : samples)
            m.push_back(summarise(s));
        const double server_fps = m[0].handed;
        std::printf("\ngraphics pipeline %s; server frames/s (handed over by the decode floor): %s\n", gfx ? "on" : "off",
                    num(server_fps, 1).c_str());
        std::printf("  %-32s %6s %6s %7s %9s %9s %9s %9s %5s\n", "client", "client", "X srv", "total", "shown/s",
                    "handed/s", "peak MiB", "idle MiB", "runs");
        for (size_t i = 0; i < clients.size(); ++i)
            std::printf("  %-32s %6s %6s %7s %9s %9s %9s %9s %5d\n", clients[i].name.c_str(), num(m[i].client).c_str(),
                        clients[i].headless ? "-" : num(m[i].x).c_str(), num(m[i].total).c_str(),
                        num(m[i].shown, 1).c_str(), num(m[i].handed, 1).c_str(), num(m[i].peak, 0).c_str(),
                        num(m[i].idle, 0).c_str(), m[i].runs);
        const Summary& ours = m[1];
        const Summary& xfreerdp = m[3];
        double cheapest = xfreerdp.total;
        std::string cheapest_name = clients[3].name;
        for (size_t i = 3; i < clients.size(); ++i)
            if (m[i].total > 0 && m[i].total < cheapest) {
                cheapest = m[i].total;
                cheapest_name = clients[i].name;
            }
        auto ratio = [](double a, double b) { return a > 0 && b > 0 ? num(a / b) : std::string("-"); };
        std::printf("  goals (ours = NorvakRDP with the renderer start-up picks):\n");
        std::printf("    CPU ours / cheapest peer (%s): %s (goal <= 1)\n", cheapest_name.c_str(),
                    ratio(ours.total, cheapest).c_str());
        std::printf("    CPU ours / xfreerdp3: %s (goal <= 1.25)\n", ratio(ours.total, xfreerdp.total).c_str());
        if (gfx)
            std::printf("    frames shown ours / xfreerdp3: %s (goal >= 1)\n", ratio(ours.shown, xfreerdp.shown).c_str());
        else
            std::printf("    renders ours / server frames: %s (goal <= 1)\n", ratio(ours.shown, server_fps).c_str());
        std::printf("    session memory (peak - idle window) / xfreerdp3 peak RSS: %s MiB / %s MiB = %s (goal <= 1)\n",
                    num(ours.peak - ours.idle, 0).c_str(), num(xfreerdp.peak, 0).c_str(),
                    ratio(ours.peak - ours.idle, xfreerdp.peak).c_str());
        for (size_t i : {size_t(1), size_t(2)}) {
            std::printf("  where %s spends its CPU (s/s by thread, medians):", clients[i].name.c_str());
            std::vector<std::pair<double, std::string>> by;
            for (const auto& [name, cpu] : m[i].threads)
                by.emplace_back(cpu, name);
            std::sort(by.rbegin(), by.rend());
            for (size_t k = 0; k < by.size() && k < 8; ++k)
                if (by[k].first >= 0.005)
                    std::printf(" %s %.2f;", by[k].second.c_str(), by[k].first);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
