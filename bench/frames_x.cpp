// Xlib, DAMAGE and XTEST for the frame benchmark (frames_x.h).
#include "frames_x.h"

#include <algorithm>
#include <chrono>
#include <poll.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

namespace frames_bench {

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct XScreen::State {
    Display* d = nullptr;
    Window root = 0;
    int damage_base = 0;
    Damage damage = 0;
    double last_damage = 0;
};

namespace {
// A client that goes away while the benchmark looks at its window is no reason to stop.
int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

bool is_magenta(uint32_t p) {
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    return r > 225 && g < 40 && b > 225;
}
bool is_green(uint32_t p) {
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    return r < 40 && g > 225 && b < 40;
}
} // namespace

XScreen::XScreen(const std::string& display) : s_(std::make_unique<State>()) {
    XSetErrorHandler(ignore_errors);
    s_->d = XOpenDisplay(display.c_str());
    if (!s_->d)
        return;
    int error_base = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(s_->d, &s_->damage_base, &error_base) ||
        !XTestQueryExtension(s_->d, &error_base, &error_base, &major, &minor)) {
        XCloseDisplay(s_->d);
        s_->d = nullptr;
        return;
    }
    s_->root = DefaultRootWindow(s_->d);
    s_->damage = XDamageCreate(s_->d, s_->root, XDamageReportNonEmpty);
    XSync(s_->d, False);
}

XScreen::~XScreen() {
    if (!s_->d)
        return;
    XDamageDestroy(s_->d, s_->damage);
    XCloseDisplay(s_->d);
}

bool XScreen::ok() const {
    return s_->d != nullptr;
}

bool XScreen::wait_damage(double deadline, double* when) {
    for (;;) {
        while (XPending(s_->d)) {
            XEvent e;
            XNextEvent(s_->d, &e);
            if (e.type == s_->damage_base + XDamageNotify) {
                XDamageSubtract(s_->d, s_->damage, 0, 0);
                *when = now_s();
                return true;
            }
        }
        const double left = deadline - now_s();
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(s_->d), POLLIN, 0};
        poll(&p, 1, std::max(1, int(left * 1000)));
    }
}

long XScreen::count_frames(double deadline) {
    long frames = 0;
    double t = 0;
    while (wait_damage(deadline, &t)) {
        if (t - s_->last_damage > 0.004)
            ++frames;
        s_->last_damage = t;
    }
    return frames;
}

std::vector<uint32_t> XScreen::grab_root(int* width, int* height) {
    XWindowAttributes a;
    XGetWindowAttributes(s_->d, s_->root, &a);
    *width = a.width;
    *height = a.height;
    std::vector<uint32_t> out;
    XImage* image =
        XGetImage(s_->d, s_->root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    out.resize(size_t(a.width) * size_t(a.height));
    for (int y = 0; y < a.height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
        for (int x = 0; x < a.width; ++x)
            out[size_t(y) * size_t(a.width) + size_t(x)] = row[x] & 0xffffff;
    }
    XDestroyImage(image);
    return out;
}

std::optional<Box> XScreen::find_patch() {
    int w = 0, h = 0;
    const auto px = grab_root(&w, &h);
    if (px.empty())
        return std::nullopt;
    // Cells of 8 x 8 pixels mostly of the patch's colours; a lossy codec leaves stray pixels of them
    // elsewhere, and blurs the patch's edges.
    constexpr int kCell = 8;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int cy = 0; cy + kCell <= h; cy += kCell)
        for (int cx = 0; cx + kCell <= w; cx += kCell) {
            int hits = 0;
            for (int y = cy; y < cy + kCell; ++y)
                for (int x = cx; x < cx + kCell; ++x) {
                    const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
                    hits += is_magenta(p) || is_green(p);
                }
            if (hits < kCell * kCell * 3 / 4)
                continue;
            x0 = std::min(x0, cx);
            x1 = std::max(x1, cx + kCell - 1);
            y0 = std::min(y0, cy);
            y1 = std::max(y1, cy + kCell - 1);
        }
    const int bw = x1 - x0 + 1, bh = y1 - y0 + 1;
    // At the smallest scale the benchmark shows, the 48 px patch is about 40 px wide.
    if (x1 < 0 || bw < 16 || bh < 16 || bw > 120 || bh > 120)
        return std::nullopt;
    // Its exact edges: the patch's colours run from its middle out to them.
    auto patch_at = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return false;
        const uint32_t p = px[size_t(y) * size_t(w) + size_t(x)];
        return is_magenta(p) || is_green(p);
    };
    const int cx = x0 + bw / 2, cy = y0 + bh / 2;
    int left = cx, right = cx, top = cy, bottom = cy;
    while (patch_at(left - 1, cy))
        --left;
    while (patch_at(right + 1, cy))
        ++right;
    while (patch_at(cx, top - 1))
        --top;
    while (patch_at(cx, bottom + 1))
        ++bottom;
    return Box{left, top, right - left + 1, bottom - top + 1};
}

PatchColour XScreen::patch_colour(const Box& box) {
    XImage* image = XGetImage(s_->d, s_->root, box.cx() - 2, box.cy() - 2, 4, 4, AllPlanes, ZPixmap);
    if (!image)
        return PatchColour::Unseen;
    int magenta = 0, green = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const uint32_t p = uint32_t(XGetPixel(image, x, y)) & 0xffffff;
            magenta += is_magenta(p);
            green += is_green(p);
        }
    XDestroyImage(image);
    if (magenta >= 12)
        return PatchColour::Magenta;
    if (green >= 12)
        return PatchColour::Green;
    return PatchColour::Unseen;
}

unsigned long XScreen::main_window(Box* box) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(s_->d, s_->root, &root_return, &parent, &children, &count))
        return 0;
    Window best = 0;
    long best_area = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(s_->d, children[i], &a) || a.override_redirect || a.map_state != IsViewable)
            continue;
        const long area = long(a.width) * a.height;
        if (area > best_area) {
            best_area = area;
            best = children[i];
            if (box)
                *box = Box{a.x, a.y, a.width, a.height};
        }
    }
    if (children)
        XFree(children);
    return best;
}

void XScreen::move_resize(unsigned long window, int x, int y, int w, int h) {
    XMoveResizeWindow(s_->d, Window(window), x, y, unsigned(w), unsigned(h));
    XSync(s_->d, False);
}

void XScreen::focus(unsigned long window) {
    XSetInputFocus(s_->d, Window(window), RevertToParent, CurrentTime);
    XSync(s_->d, False);
}

void XScreen::move_pointer(int x, int y) {
    XTestFakeMotionEvent(s_->d, -1, x, y, CurrentTime);
    XSync(s_->d, False);
}

void XScreen::click(int x, int y) {
    move_pointer(x, y);
    XTestFakeButtonEvent(s_->d, 1, True, CurrentTime);
    XSync(s_->d, False);
    XTestFakeButtonEvent(s_->d, 1, False, CurrentTime);
    XSync(s_->d, False);
}

double XScreen::tap_key() {
    const KeyCode code = XKeysymToKeycode(s_->d, XK_a);
    XTestFakeKeyEvent(s_->d, code, True, CurrentTime);
    XFlush(s_->d);
    const double t = now_s();
    XTestFakeKeyEvent(s_->d, code, False, CurrentTime);
    XSync(s_->d, False);
    return t;
}

} // namespace frames_bench
