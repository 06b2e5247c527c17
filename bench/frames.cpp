// Frame benchmark: FreeRDP's shadow server serves a 1920×1080 Xvfb screen whose every pixel changes 30
// times a second; for the graphics pipeline on and off, three clients run 15 s each: a bare decode-and-
// discard session (the floor), our engine delivering to a headless window, and xfreerdp3 /gdi:sw on a
// second Xvfb (frames counted from X DAMAGE on its root window).
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "log.h"
#include "main/controller.h"
#include "rdp/addins.h"
#include "rdp/input_events.h"
#include "security/trust_store.h"
#include "support/event_loop.h"
#include "support/rdp_peers.h"
#include "support/temp_home.h"

namespace {

struct Sample {
    double cpu_s = 0;
    double wall_s = 0;
    long frames = -1; // -1: not counted
    long peak_rss_kb = 0;
};

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double self_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long self_peak_rss_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// One in-process client: "engine" delivers frames to a headless window, "floor" decodes and discards.
int run_child(const std::string& mode, uint16_t port, int seconds) {
    int argc = 1;
    char arg0[] = "bench_frames";
    char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TempHome home;
    logging::init_with(logging::Filter::nothing(), false, [](const std::string&) {});
    rdp::init_bundled_addins(NORVAK_ADDIN_BUILD_DIR);
    tofu::set_prompt_handler([](const tofu::CertPrompt&) { return tofu::TrustChoice::AcceptOnce; });

    auto window = MainWindow::create_headless({2200, 1200}, 1.0);
    Controller controller{window->weak(), nullptr, std::make_shared<SessionRegistries>()};
    connect_remaining_handlers(*window, controller);
    long frames = 0;
    QObject::connect(window->state(), &WindowState::active_frame_changed, [&] { ++frames; });

    ConnectionValues v;
    v.id = 1;
    v.address = "127.0.0.1";
    v.port = std::to_string(port);
    v.username = "bench";
    v.password = "bench";
    v.resolution = "1920x1080";
    v.clipboard = false;
    v.audio = false;
    v.security_protocol = "Auto";
    v.quality = "Best";
    window->connect_rdp(v);
    if (!wait_until([&] { return window->active_frame() != nullptr; }, 30000)) {
        std::fprintf(stderr, "no frame: %s\n", window->connection_error().c_str());
        return 1;
    }
    if (mode == "floor")
        rdp::ACTIVE_TAB_ID.store(-1); // frames are decoded by the GDI and go nowhere
    frames = 0;
    const double cpu0 = self_cpu_s(), wall0 = now_s();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    Sample s{self_cpu_s() - cpu0, now_s() - wall0, mode == "floor" ? -1 : frames, self_peak_rss_kb()};
    // FreeRDP's own log writes to standard output too: the result line carries a tag.
    std::printf("RESULT %f %f %ld %ld\n", s.cpu_s, s.wall_s, s.frames, s.peak_rss_kb);
    std::fflush(stdout);
    _exit(0); // the session thread is detached
}

std::string read_file(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

double proc_cpu_s(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long proc_peak_rss_kb(int pid) {
    std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Runs this program as a child client and reads its one result line.
Sample run_in_process(const char* self, const std::string& mode, uint16_t port, int seconds) {
    const std::string cmd = std::string(self) + " --child " + mode + " " + std::to_string(port) + " " +
                            std::to_string(seconds);
    Sample s;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char line[4096];
        bool found = false;
        while (std::fgets(line, sizeof(line), p))
            if (std::sscanf(line, "RESULT %lf %lf %ld %ld", &s.cpu_s, &s.wall_s, &s.frames, &s.peak_rss_kb) == 4)
                found = true;
        if (!found)
            std::fprintf(stderr, "%s: no result\n", mode.c_str());
        pclose(p);
    }
    return s;
}

Sample run_xfreerdp(uint16_t port, int seconds) {
    Xvfb x(1920, 1080);
    Sample s;
    if (!x.ok())
        return s;
    ChildProcess client({"/usr/bin/xfreerdp3", "/v:127.0.0.1:" + std::to_string(port), "/u:bench", "/p:bench",
                         "/cert:ignore", "/gdi:sw", "/size:1920x1080", "-clipboard", "/audio-mode:2"},
                        {"DISPLAY=" + x.display()});
    std::this_thread::sleep_for(std::chrono::seconds(3)); // connected and painting
    int fds[2];
    if (pipe(fds) != 0)
        return s;
    ChildProcess counter({NORVAK_BENCH_DAMAGE}, {"DISPLAY=" + x.display()}, fds[1]);
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[64] = {0};
    if (!std::fgets(line, sizeof(line), out))
        return s;
    const double cpu0 = proc_cpu_s(client.pid()), wall0 = now_s();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    s.cpu_s = proc_cpu_s(client.pid()) - cpu0;
    s.wall_s = now_s() - wall0;
    s.peak_rss_kb = proc_peak_rss_kb(client.pid());
    kill(counter.pid(), SIGTERM);
    if (std::fgets(line, sizeof(line), out))
        s.frames = std::atol(line);
    std::fclose(out);
    return s;
}

void print(const char* name, const Sample& s, const Sample& floor) {
    const double fps = s.frames >= 0 && s.wall_s > 0 ? s.frames / s.wall_s : 0;
    const double cpu_per_wall = s.wall_s > 0 ? s.cpu_s / s.wall_s : 0;
    std::printf("  %-22s %8.3f %10s %12s %10ld %10.2f\n", name, cpu_per_wall,
                s.frames >= 0 ? std::to_string(fps).substr(0, 6).c_str() : "-",
                s.frames > 0 ? std::to_string(1000.0 * s.cpu_s / s.frames).substr(0, 7).c_str() : "-",
                s.peak_rss_kb / 1024, floor.cpu_s > 0 ? s.cpu_s / floor.cpu_s : 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child")
        return run_child(argv[2], static_cast<uint16_t>(std::stoi(argv[3])), std::stoi(argv[4]));
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 15;
    TempHome home;
    for (const bool gfx : {true, false}) {
        Xvfb x(1920, 1080);
        if (!x.ok())
            return 1;
        ChildProcess screen({NORVAK_BENCH_SCREEN}, {"DISPLAY=" + x.display()});
        ShadowServer server(x, home.path() / (gfx ? "shadow-gfx" : "shadow"), {.graphics_pipeline = gfx});
        if (!server.ok())
            return 1;
        const Sample floor = run_in_process(argv[0], "floor", server.port(), seconds);
        const Sample engine = run_in_process(argv[0], "engine", server.port(), seconds);
        const Sample reference = run_xfreerdp(server.port(), seconds);
        std::printf("\ngraphics pipeline %s, 1920x1080, every pixel changing 30 times a second, %d s each\n",
                    gfx ? "on" : "off", seconds);
        std::printf("  %-22s %8s %10s %12s %10s %10s\n", "client", "CPU/wall", "frames/s", "CPU ms/frame",
                    "peak MiB", "CPU/floor");
        print("floor (decode only)", floor, floor);
        print("NorvakRDP engine", engine, floor);
        print("xfreerdp3 /gdi:sw", reference, floor);
        if (engine.frames > 0 && reference.frames > 0)
            std::printf("  engine/xfreerdp3: frames %.2f, CPU per frame %.2f\n",
                        double(engine.frames) / reference.frames,
                        (engine.cpu_s / engine.frames) / (reference.cpu_s / reference.frames));
    }
    return 0;
}
