/* What the frame benchmark's server shows: a desktop-like scene (flat panels, title bars, lines of "text", a
 * few gradients) on the X screen, changing as one workload asks, and a probe patch for the latency
 * measurement.
 *   full       the scene pans across the screen while its colours shift a step every frame, so that every
 *              pixel changes 30 times a second yet the picture compresses as a desktop does (runs of one
 *              colour), unlike noise
 *   static     the scene, drawn once
 *   typing     the scene, with a 400 x 40 line of text that grows by a character 15 times a second (the line
 *              redrawn each time) and a blinking caret after it
 *   scrolling  the scene, with a 1000 x 800 text window that scrolls by a line of pixels 30 times a second
 * The probe patch (PATCH x PATCH pixels, PATCH px from the bottom-right corner) is magenta; it has the
 * keyboard focus, and each key pressed on this display turns it green or back to magenta. For each press it
 * prints "key <time the press arrived> <time the patch was drawn>" (CLOCK_MONOTONIC seconds) on standard
 * output. Draws until killed. Usage: bench_frames_screen [full|static|typing|scrolling] */
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

enum { PAD = 256, COLOURS = 64, PATCH = 48 };

static uint32_t g_seed = 12345;
static uint32_t next_random(void) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
}

static double now_s(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void fill(uint8_t* scene, int sw, int sh, int x, int y, int w, int h, uint8_t colour) {
    for (int j = y; j < y + h && j < sh; j++)
        if (j >= 0)
            for (int i = x; i < x + w && i < sw; i++)
                if (i >= 0)
                    scene[(size_t)j * sw + i] = colour;
}

/* Colour indices 0-15: background gradient bands; 16-31: panels; 32-47: title bars; 48-63: text. */
static void make_scene(uint8_t* scene, int sw, int sh) {
    for (int y = 0; y < sh; y++)
        fill(scene, sw, sh, 0, y, sw, 1, (uint8_t)(y * 16 / sh));
    for (int n = 0; n < 40; n++) {
        const int w = 200 + (int)(next_random() % 600), h = 150 + (int)(next_random() % 450);
        const int x = (int)(next_random() % (unsigned)sw) - 100,
                  y = (int)(next_random() % (unsigned)sh) - 100;
        fill(scene, sw, sh, x, y, w, h, (uint8_t)(16 + next_random() % 16));
        fill(scene, sw, sh, x, y, w, 28, (uint8_t)(32 + next_random() % 16));
        for (int line = y + 40; line < y + h - 12; line += 18) {
            int cx = x + 12;
            while (cx < x + w - 40) {
                const int word = 10 + (int)(next_random() % 60);
                fill(scene, sw, sh, cx, line, word, 9, (uint8_t)(48 + next_random() % 16));
                cx += word + 8;
            }
        }
    }
}

/* Every colour lies in 50..215 on each channel: the probe's magenta and green are found by their colour. */
static void make_palette(uint32_t* base) {
    for (int i = 0; i < COLOURS; i++) {
        const int r = 50 + (int)(next_random() % 150), g = 50 + (int)(next_random() % 150),
                  b = 50 + (int)(next_random() % 150);
        base[i] = (uint32_t)(r << 16 | g << 8 | b);
    }
}

typedef struct {
    Display* d;
    Window root;
    GC gc;
    XImage* image;
    int w, h;
    uint8_t* scene;
    int sw, sh;
    uint32_t base[COLOURS];
} Scene;

/* The scene at offset (ox, oy) with every colour `shift` steps up, put on the root window. */
static void draw_scene(Scene* s, int ox, int oy, int shift) {
    uint32_t palette[COLOURS];
    for (int i = 0; i < COLOURS; i++) {
        const int r = (int)(s->base[i] >> 16 & 255) + shift, g = (int)(s->base[i] >> 8 & 255) + shift,
                  b = (int)(s->base[i] & 255) + shift;
        palette[i] = (uint32_t)(r << 16 | g << 8 | b);
    }
    for (int y = 0; y < s->h; y++) {
        uint32_t* out = (uint32_t*)(s->image->data + (size_t)y * s->image->bytes_per_line);
        const uint8_t* in = s->scene + (size_t)(y + oy) * s->sw + ox;
        for (int x = 0; x < s->w; x++)
            out[x] = palette[in[x]];
    }
}

static void put_scene(Scene* s, int x, int y, int w, int h) {
    XShmPutImage(s->d, s->root, s->gc, s->image, x, y, x, y, (unsigned)w, (unsigned)h, False);
}

static void rect(Scene* s, uint32_t colour, int x, int y, int w, int h) {
    XSetForeground(s->d, s->gc, colour);
    XFillRectangle(s->d, s->root, s->gc, x, y, (unsigned)w, (unsigned)h);
}

/* One line of "text" (word blocks 9 px high) in the band [y, y + h) of the box at x of width w; `line`
 * picks its words. */
static void text_band(Scene* s, int x, int w, int y, int h, int top, unsigned line) {
    uint32_t seed = line * 2654435761u;
    const int line_y = top; /* the line's glyphs occupy [line_y, line_y + 9) */
    int cx = x + 12;
    while (cx < x + w - 40) {
        seed = seed * 1664525u + 1013904223u;
        const int word = 10 + (int)((seed >> 8) % 60);
        const int y0 = line_y > y ? line_y : y, y1 = line_y + 9 < y + h ? line_y + 9 : y + h;
        if (y1 > y0)
            rect(s, 0x303848, cx, y0, word, y1 - y0);
        cx += word + 8;
    }
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "full";
    Display* d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    Scene s = {0};
    s.d = d;
    const int screen = DefaultScreen(d);
    s.root = RootWindow(d, screen);
    s.w = DisplayWidth(d, screen);
    s.h = DisplayHeight(d, screen);
    XShmSegmentInfo shm;
    s.image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, NULL, &shm,
                              (unsigned)s.w, (unsigned)s.h);
    if (!s.image)
        return 1;
    const size_t size = (size_t)s.image->bytes_per_line * s.image->height;
    shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    shm.shmaddr = s.image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, NULL);

    s.sw = s.w + PAD;
    s.sh = s.h + PAD;
    s.scene = malloc((size_t)s.sw * s.sh);
    if (!s.scene)
        return 1;
    make_scene(s.scene, s.sw, s.sh);
    make_palette(s.base);
    s.gc = XCreateGC(d, s.root, 0, NULL);

    /* The probe: a window of its own, so that the scene drawn on the root never covers it. */
    const unsigned long magenta = 0xFF00FF, green = 0x00FF00;
    XSetWindowAttributes attributes;
    attributes.background_pixel = magenta;
    attributes.override_redirect = True;
    attributes.event_mask = KeyPressMask;
    const Window patch = XCreateWindow(d, s.root, s.w - 2 * PATCH, s.h - 2 * PATCH, PATCH, PATCH, 0,
                                       CopyFromParent, InputOutput, CopyFromParent,
                                       CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapRaised(d, patch);
    XSync(d, False);
    XSetInputFocus(d, patch, RevertToParent, CurrentTime);
    int flipped = 0;

    draw_scene(&s, 0, 0, 0);
    put_scene(&s, 0, 0, s.w, s.h);
    XSync(d, False);

    const int full = strcmp(mode, "full") == 0, typing = strcmp(mode, "typing") == 0,
              scrolling = strcmp(mode, "scrolling") == 0;
    const double period = typing ? 1.0 / 15 : 1.0 / 30;
    /* The typed line and the scrolled window, placed where the scene has panels. */
    const int tx = 200 < s.w - 400 ? 200 : 0, ty = 300 < s.h - 40 ? 300 : 0;
    const int vx = 300 < s.w - 1000 ? 300 : 0, vy = 150 < s.h - 800 ? 150 : 0;
    const int vw = s.w < 1000 ? s.w : 1000, vh = s.h - vy < 800 ? s.h - vy : 800;
    if (typing)
        rect(&s, 0xF4F4F0, tx, ty, 400, 40);
    if (scrolling) {
        rect(&s, 0xF4F4F0, vx, vy, vw, vh);
        for (int line = 0; line * 18 < vh; line++)
            text_band(&s, vx, vw, vy, vh, vy + 6 + line * 18, (unsigned)line);
    }
    XSync(d, False);

    double next = now_s();
    const int fd = ConnectionNumber(d);
    for (unsigned n = 1;; n++) {
        /* Keys until the next step is due. */
        for (;;) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != KeyPress)
                    continue;
                const double arrived = now_s();
                flipped = !flipped;
                XSetWindowBackground(d, patch, flipped ? green : magenta);
                XClearWindow(d, patch);
                XSync(d, False);
                printf("key %.6f %.6f\n", arrived, now_s());
                fflush(stdout);
            }
            const double wait = next + period - now_s();
            if (wait <= 0)
                break;
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, (int)(wait * 1000) + 1);
        }
        next += period;
        if (full) {
            draw_scene(&s, (int)(n * 3 % PAD), (int)(n * 2 % PAD), (int)(n % 16));
            put_scene(&s, 0, 0, s.w, s.h);
        } else if (typing) {
            /* 40 characters of 9 px, then the line starts again; the caret blinks twice a second. */
            const int chars = (int)(n % 41);
            rect(&s, 0xF4F4F0, tx, ty, 400, 40);
            for (int c = 0; c < chars; c++)
                rect(&s, 0x303848, tx + 8 + c * 9, ty + 14, 7, 12);
            if ((n / 8) % 2 == 0)
                rect(&s, 0x101010, tx + 8 + chars * 9, ty + 10, 2, 20);
        } else if (scrolling) {
            /* Two pixels a step: a line of text every nine steps. */
            XCopyArea(d, s.root, s.root, s.gc, vx, vy + 2, (unsigned)vw, (unsigned)(vh - 2), vx, vy);
            rect(&s, 0xF4F4F0, vx, vy + vh - 2, vw, 2);
            const unsigned scrolled = n * 2;
            /* Line k's glyphs start at content row 6 + 18 k; the window shows content rows
             * [scrolled, scrolled + vh). */
            const int row = (int)scrolled + vh - 2; /* the content row of the new band's top */
            const int k = (row - 6) / 18;
            for (int line = k - 1; line <= k + 1; line++)
                if (line >= 0)
                    text_band(&s, vx, vw, vy + vh - 2, 2, vy + 6 + line * 18 - (int)scrolled, (unsigned)line);
        }
        XSync(d, False);
    }
}
