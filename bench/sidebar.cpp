// Sidebar benchmark: the real application, started under its own Xvfb on homes of 0, 1,000, 10,000 and
// 100,000 rows (every folder expanded), timed from what its window shows. X DAMAGE on the root window
// says when something was drawn and a read of the screen's pixels says what: the first paint that
// shows rows, the frame that shows a search keystroke's result, the frames of a scroll bar drag from
// the top to the end. _NET_WM_PING round trips sent every 5 ms say how long the UI thread went without
// answering. Run by scripts/bench, or by hand: build/release/bench/bench_sidebar [repeats] [sizes...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "sidebar_home.h"
#include "support/rdp_peers.h"

// Xlib last: its macros (Status, None, Bool) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace {

double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Rect {
    int x, y, w, h;
};

// Where the sidebar's parts lie in the window (1000 x 700 at scale 1, the light theme of a fresh
// home): the header is 50 px, the search row 30 px and the caption row 24 px high, the footer and its
// separator take the last 57 px, and the scroll bar the right 10 px of the 256 px panel.
constexpr int kListTop = 104;
constexpr int kListBottom = 643;
constexpr Rect kList{0, kListTop, 240, kListBottom - kListTop};
constexpr Rect kFirstRowName{30, kListTop + 2, 170, 34};
constexpr Rect kLastRowName{30, kListBottom - 8 - 34, 170, 34};
constexpr Rect kPlaceholder{60, 55, 140, 20};
constexpr int kFooterX = 2, kFooterY = 690;
constexpr int kScrollBarX = 251;
constexpr uint32_t kPanel = 0xF7F7F9;

bool near_panel(uint32_t p) {
    auto channel = [](uint32_t v, int shift) { return int((v >> shift) & 0xff); };
    for (int shift : {0, 8, 16})
        if (std::abs(channel(p, shift) - channel(kPanel, shift)) > 60)
            return false;
    return true;
}

size_t ink(const std::vector<uint32_t>& pixels) {
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return !near_panel(p); }));
}

size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

// One X connection to the benchmark's display: damage, the application's window, input and pings.
class Screen {
  public:
    explicit Screen(const std::string& display) : d_(XOpenDisplay(display.c_str())) {
        if (!d_)
            return;
        int error_base = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(d_, &damage_base_, &error_base) ||
            !XTestQueryExtension(d_, &error_base, &error_base, &major, &minor)) {
            XCloseDisplay(d_);
            d_ = nullptr;
            return;
        }
        root_ = DefaultRootWindow(d_);
        // Map notifications find the window; the window's answers to pings are sent to the root.
        XSelectInput(d_, root_, SubstructureNotifyMask | StructureNotifyMask);
        damage_ = XDamageCreate(d_, root_, XDamageReportRawRectangles);
        wm_protocols_ = XInternAtom(d_, "WM_PROTOCOLS", False);
        net_wm_ping_ = XInternAtom(d_, "_NET_WM_PING", False);
        XSync(d_, False);
    }
    ~Screen() {
        if (!d_)
            return;
        XDamageDestroy(d_, damage_);
        XCloseDisplay(d_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ok() const { return d_ != nullptr; }

    // Handles X events until `deadline` (ms on the steady clock). Returns true at the first damage
    // (its time in `*when`), false at the deadline. Pings go out every 5 ms while pinging.
    bool wait_damage(double deadline, double* when) {
        for (;;) {
            const double now = now_ms();
            if (pinging_ && now - last_ping_ >= 5)
                send_ping(now);
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                const double t = now_ms();
                if (e.type == damage_base_ + XDamageNotify) {
                    if (window_ != 0) {
                        *when = t;
                        return true;
                    }
                } else if (e.type == MapNotify) {
                    adopt(e.xmap.window);
                } else if (e.type == ClientMessage && e.xclient.message_type == wm_protocols_ &&
                           Atom(e.xclient.data.l[0]) == net_wm_ping_) {
                    if (auto it = pings_.find(e.xclient.data.l[1]);
                        it != pings_.end() && it->second.second < 0)
                        it->second.second = t;
                }
            }
            if (now >= deadline)
                return false;
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            const double until = pinging_ ? std::min(deadline, last_ping_ + 5) : deadline;
            poll(&p, 1, std::max(0, int(until - now_ms()) + 1));
        }
    }

    // Waits until nothing changes in `regions` for `quiet_ms`, at most until `deadline`.
    void settle(const std::vector<Rect>& regions, double quiet_ms, double deadline) {
        auto shot = [&] {
            std::vector<std::vector<uint32_t>> out;
            for (const Rect& r : regions)
                out.push_back(grab(r));
            return out;
        };
        auto last = shot();
        double since = now_ms();
        double t = 0;
        while (now_ms() < deadline && now_ms() - since < quiet_ms) {
            if (!wait_damage(std::min(deadline, since + quiet_ms), &t))
                continue;
            auto current = shot();
            if (current != last) {
                last = std::move(current);
                since = now_ms();
            }
        }
    }

    // Pixels of a rectangle of the window, as 0xRRGGBB.
    std::vector<uint32_t> grab(const Rect& r) const {
        std::vector<uint32_t> out;
        XImage* image = XGetImage(d_, root_, origin_x_ + r.x, origin_y_ + r.y, unsigned(r.w), unsigned(r.h),
                                  AllPlanes, ZPixmap);
        if (!image)
            return out;
        out.reserve(size_t(r.w) * size_t(r.h));
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                out.push_back(uint32_t(XGetPixel(image, x, y)) & 0xffffff);
        XDestroyImage(image);
        return out;
    }

    uint32_t pixel(int x, int y) const {
        const auto p = grab({x, y, 1, 1});
        return p.empty() ? 0 : p[0];
    }

    void move(int x, int y) {
        XTestFakeMotionEvent(d_, -1, origin_x_ + x, origin_y_ + y, CurrentTime);
        XFlush(d_);
    }
    void button(bool down) {
        XTestFakeButtonEvent(d_, 1, down, CurrentTime);
        XFlush(d_);
    }
    // Presses and releases a key; returns the time the press left for the server.
    double key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(d_, sym);
        XTestFakeKeyEvent(d_, code, True, CurrentTime);
        XFlush(d_);
        const double t = now_ms();
        XTestFakeKeyEvent(d_, code, False, CurrentTime);
        XFlush(d_);
        return t;
    }

    void start_pinging() {
        pings_.clear();
        pinging_ = true;
        last_ping_ = 0;
    }
    // The longest a ping waited for its answer (one still unanswered counts until now).
    double stop_pinging() {
        pinging_ = false;
        const double now = now_ms();
        double worst = 0;
        for (const auto& [seq, times] : pings_)
            worst = std::max(worst, (times.second < 0 ? now : times.second) - times.first);
        return worst;
    }

  private:
    void adopt(Window w) {
        XWindowAttributes a;
        if (window_ != 0 || !XGetWindowAttributes(d_, w, &a) || a.override_redirect || a.width < 800)
            return;
        window_ = w;
        Window child;
        XTranslateCoordinates(d_, w, root_, 0, 0, &origin_x_, &origin_y_, &child);
    }

    void send_ping(double now) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = wm_protocols_;
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(net_wm_ping_);
        e.xclient.data.l[1] = ++ping_seq_;
        e.xclient.data.l[2] = long(window_);
        XSendEvent(d_, window_, False, NoEventMask, &e);
        XFlush(d_);
        pings_[ping_seq_] = {now, -1};
        last_ping_ = now;
    }

    Display* d_ = nullptr;
    Window root_ = 0;
    Window window_ = 0;
    int origin_x_ = 0, origin_y_ = 0;
    int damage_base_ = 0;
    Damage damage_ = 0;
    Atom wm_protocols_ = 0, net_wm_ping_ = 0;
    bool pinging_ = false;
    double last_ping_ = 0;
    long ping_seq_ = 0;
    std::map<long, std::pair<double, double>> pings_; // sent, answered (-1: not yet)
};

struct Sample {
    double first_paint_ms = -1;
    double rss_mib = -1;
    double key_ms = -1;       // search keystroke to the frame that shows its result
    double key_stall_ms = -1; // the longest ping wait around it
    double clear_ms = -1;     // the keystroke that empties the field, to the frame with the tree again
    double clear_stall_ms = -1;
    double scroll_ms = -1;       // scroll bar drag from the top to the frame that shows the end
    double scroll_frame_ms = -1; // the longest a drag step waited for a frame that showed it
    double scroll_stall_ms = -1; // the longest ping wait during the drag
    bool reached_end = false;
};

double rss_mib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

// Types one key and waits for the frame in which the placeholder region changed and, for a home with
// rows, the list changed too. Returns the time from the key press to that frame and the longest ping
// wait in the second that follows the key.
std::pair<double, double> keystroke(Screen& s, KeySym sym, bool has_rows) {
    const auto placeholder_before = s.grab(kPlaceholder);
    const auto list_before = s.grab(kList);
    s.start_pinging();
    const double pressed = s.key(sym);
    double shown = -1, t = 0;
    const double deadline = pressed + 60000;
    while (shown < 0 && s.wait_damage(deadline, &t)) {
        const bool echoed = differing(s.grab(kPlaceholder), placeholder_before) > 20;
        const bool listed = !has_rows || differing(s.grab(kList), list_before) > 50;
        if (echoed && listed)
            shown = t;
    }
    // Keep asking the window for a second after the key: work done after the first frame counts too.
    while (s.wait_damage(std::max(pressed + 1000, now_ms() + 50), &t)) {
    }
    const double stall = s.stop_pinging();
    return {shown < 0 ? -1 : shown - pressed, stall};
}

// Drags the scroll bar's handle from the top of the list to below its end in 40 steps 16 ms apart (a
// quick drag of the pointer), then waits for the list to come to rest.
void scroll(Screen& s, Sample& out) {
    const int steps = 40;
    const int y0 = kListTop + 6, y1 = kListBottom + 20;
    s.move(kScrollBarX, y0);
    s.settle({kList}, 300, now_ms() + 5000);
    s.start_pinging();
    s.button(true);
    const double start = now_ms();
    std::vector<double> pending; // drag steps no frame has shown yet
    double worst = 0, last_change = start, t = 0;
    auto shown = s.grab(kList);
    auto take_frame = [&](double when) {
        auto current = s.grab(kList);
        if (differing(current, shown) == 0)
            return;
        shown = std::move(current);
        last_change = when;
        for (double sent : pending)
            worst = std::max(worst, when - sent);
        pending.clear();
    };
    for (int i = 1; i <= steps; ++i) {
        s.move(kScrollBarX, y0 + (y1 - y0) * i / steps);
        pending.push_back(now_ms());
        const double next = start + 16.0 * i;
        while (s.wait_damage(next, &t))
            take_frame(t);
    }
    s.button(false);
    // The end is shown once the list stays as it is for half a second. Steps still pending then came
    // after the list had reached its end (checked below) and had nothing to show.
    while (s.wait_damage(std::max(last_change + 500, now_ms() + 1), &t))
        take_frame(t);
    out.scroll_stall_ms = s.stop_pinging();
    out.scroll_ms = last_change - start;
    out.scroll_frame_ms = worst;
    // At the end the last row sits 8 px above the bottom of the list.
    out.reached_end = ink(s.grab(kLastRowName)) > 20 && ink(s.grab({0, kListBottom - 6, 240, 6})) == 0;
}

Sample run_once(const std::filesystem::path& home, int rows) {
    Sample out;
    Xvfb x(1280, 800);
    if (!x.ok())
        return out;
    Screen s(x.display());
    if (!s.ok()) {
        std::fprintf(stderr, "the display has no DAMAGE or XTEST extension\n");
        return out;
    }
    const double started = now_ms();
    ChildProcess app({NORVAK_BINARY},
                     {"DISPLAY=" + x.display(), "HOME=" + home.string(),
                      "XDG_CONFIG_HOME=" + (home / "config").string(),
                      "XDG_DATA_HOME=" + (home / "data").string(),
                      "XDG_RUNTIME_DIR=" + (home / "run").string(), "QT_QPA_PLATFORM=xcb", "NO_COLOR=1"});
    double t = 0;
    const double give_up = started + 180000;
    // The first paint: the panel drawn, and the first row's name on it when the home has rows.
    for (;;) {
        if (!s.wait_damage(give_up, &t)) {
            std::fprintf(stderr, "%d rows: no first paint\n", rows);
            return out;
        }
        if (!near_panel(s.pixel(kFooterX, kFooterY)))
            continue;
        if (rows > 0 ? ink(s.grab(kFirstRowName)) > 20 : ink(s.grab(kList)) == 0)
            break;
    }
    out.first_paint_ms = t - started;
    while (s.wait_damage(t + 5000, &t)) {
    }
    out.rss_mib = rss_mib(app.pid());

    // Focus the search field, then let the caret and any fade come to rest outside the measured regions.
    s.move(120, 65);
    s.button(true);
    s.button(false);
    s.settle({kList, kPlaceholder}, 400, now_ms() + 10000);
    std::tie(out.key_ms, out.key_stall_ms) = keystroke(s, XK_v, rows > 0);
    s.settle({kList, kPlaceholder}, 400, now_ms() + 10000);
    std::tie(out.clear_ms, out.clear_stall_ms) = keystroke(s, XK_BackSpace, rows > 0);
    s.settle({kList, kPlaceholder}, 400, now_ms() + 10000);
    // With no rows, or rows that fit, there is nothing to scroll.
    if (36 * rows + 8 > kList.h)
        scroll(s, out);
    app.stop();
    return out;
}

double median(std::vector<double> v) {
    std::erase_if(v, [](double x) { return x < 0; });
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string range_text(std::vector<double> v, const char* format) {
    std::erase_if(v, [](double x) { return x < 0; });
    if (v.empty())
        return "-";
    char buf[64];
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    std::snprintf(buf, sizeof(buf), format, median(v), *lo, *hi);
    return buf;
}

template <class F> std::vector<double> pick(const std::vector<Sample>& samples, F f) {
    std::vector<double> out;
    for (const Sample& s : samples)
        out.push_back(f(s));
    return out;
}

std::string ratio_text(double value, double base, const char* unit, double scale = 1) {
    if (value < 0 || base <= 0)
        return "-";
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%+.2f %s (%.2fx)", (value - base) * scale, unit, value / base);
    return buf;
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {0, 1000, 10000, 100000};
    if (std::find(sizes.begin(), sizes.end(), 0) == sizes.end())
        sizes.insert(sizes.begin(), 0); // the baseline every ratio is taken against

    char dir_template[] = "/tmp/norvak-bench-sidebar-XXXXXX";
    if (!mkdtemp(dir_template))
        return 1;
    const std::filesystem::path dir(dir_template);
    std::map<int, std::filesystem::path> homes;
    for (int rows : sizes) {
        const auto home = dir / std::to_string(rows);
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        if (auto error = sidebar_bench::seed_home(home / "data" / "norvakrdp", rows); !error.empty()) {
            std::fprintf(stderr, "seeding %d rows: %s\n", rows, error.c_str());
            return 1;
        }
        homes[rows] = home;
    }

    std::printf(
        "sidebar: NorvakRDP under Xvfb 1280x800 (software OpenGL), folders expanded, search text \"v\"\n"
        "(a third of the rows), %d runs per home, round-robin; load average at start %s\n",
        repeats, load_average().c_str());
    std::fflush(stdout);
    std::map<int, std::vector<Sample>> samples;
    // Round-robin, so that a busy moment of a shared machine spreads over every home.
    for (int r = 0; r < repeats; ++r)
        for (int rows : sizes)
            samples[rows].push_back(run_once(homes[rows], rows));

    std::printf("\nmedian (min-max) per home\n");
    std::printf("%8s %18s %16s %16s %16s %16s %16s %18s %16s %16s %5s\n", "rows", "first paint s",
                "RSS +5 s MiB", "keystroke ms", "stall ms", "clear ms", "stall ms", "scroll ms",
                "worst frame ms", "stall ms", "end");
    for (int rows : sizes) {
        const auto& v = samples[rows];
        const int ends =
            int(std::count_if(v.begin(), v.end(), [](const Sample& s) { return s.reached_end; }));
        std::printf(
            "%8d %18s %16s %16s %16s %16s %16s %18s %16s %16s %2d/%-2zu\n", rows,
            range_text(pick(v, [](const Sample& s) { return s.first_paint_ms / 1000; }), "%.2f (%.2f-%.2f)")
                .c_str(),
            range_text(pick(v, [](const Sample& s) { return s.rss_mib; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.key_ms; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.key_stall_ms; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.clear_ms; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.clear_stall_ms; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.scroll_ms; }), "%.0f (%.0f-%.0f)").c_str(),
            range_text(pick(v, [](const Sample& s) { return s.scroll_frame_ms; }), "%.0f (%.0f-%.0f)")
                .c_str(),
            range_text(pick(v, [](const Sample& s) { return s.scroll_stall_ms; }), "%.0f (%.0f-%.0f)")
                .c_str(),
            ends, v.size());
    }

    const auto& empty = samples[0];
    const double paint0 = median(pick(empty, [](const Sample& s) { return s.first_paint_ms; }));
    const double rss0 = median(pick(empty, [](const Sample& s) { return s.rss_mib; }));
    const double key0 = median(pick(empty, [](const Sample& s) { return s.key_ms; }));
    const double stall0 = median(pick(empty, [](const Sample& s) { return s.key_stall_ms; }));
    std::printf("\nagainst the empty home (medians)\n");
    std::printf("%8s %24s %24s %24s %24s\n", "rows", "first paint", "RSS +5 s", "keystroke",
                "keystroke stall");
    for (int rows : sizes) {
        if (rows == 0)
            continue;
        const auto& v = samples[rows];
        std::printf(
            "%8d %24s %24s %24s %24s\n", rows,
            ratio_text(median(pick(v, [](const Sample& s) { return s.first_paint_ms; })), paint0, "s", 0.001)
                .c_str(),
            ratio_text(median(pick(v, [](const Sample& s) { return s.rss_mib; })), rss0, "MiB").c_str(),
            ratio_text(median(pick(v, [](const Sample& s) { return s.key_ms; })), key0, "ms").c_str(),
            ratio_text(median(pick(v, [](const Sample& s) { return s.key_stall_ms; })), stall0, "ms")
                .c_str());
    }
    std::printf(
        "\nfirst paint: from the start of the process to the first frame with the panel drawn and, with\n"
        "rows, the first row's name on it. keystroke: from the key press to the frame in which the\n"
        "placeholder is gone and, with rows, the list shows the result; stall: the longest a ping to the\n"
        "window waited for its answer in the second after the key. scroll: press on the scroll bar's\n"
        "handle, 40 steps to below the list 16 ms apart, to the last frame that changed the list; worst\n"
        "frame: the longest a step waited for a frame that showed the list moved (steps after the list\n"
        "reached its end show nothing and are not counted); stall: the longest ping wait during the drag;\n"
        "end: runs whose last frame shows the last row 8 px above the list's bottom.\n");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
