/* Counts the frames a client paints on an X screen from DAMAGE notifications on the root window, re-armed
 * after each. A client paints one frame as a burst of updates: a notification more than 4 ms after the
 * previous one starts a new frame. Prints the count when it receives SIGTERM. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

static volatile sig_atomic_t g_stop;
static void on_term(int sig) {
    (void)sig;
    g_stop = 1;
}

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    int event_base, error_base;
    if (!XDamageQueryExtension(d, &event_base, &error_base))
        return 1;
    signal(SIGTERM, on_term);
    const Window root = DefaultRootWindow(d);
    Damage damage = XDamageCreate(d, root, XDamageReportNonEmpty);
    XSync(d, False);
    printf("ready\n");
    fflush(stdout);
    unsigned long frames = 0;
    double last = 0;
    struct pollfd p = {ConnectionNumber(d), POLLIN, 0};
    while (!g_stop) {
        if (XPending(d) == 0) {
            poll(&p, 1, 100);
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == event_base + XDamageNotify) {
            struct timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            const double now = t.tv_sec + t.tv_nsec / 1e9;
            if (now - last > 0.004)
                frames++;
            last = now;
            XDamageSubtract(d, damage, None, None);
        }
    }
    printf("%lu\n", frames);
    fflush(stdout);
    return 0;
}
