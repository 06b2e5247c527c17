/* A moving picture for the frame benchmark's server: a desktop-like scene (flat panels, title bars,
 * lines of "text", a few gradients) that pans across the X screen while its colours shift a step every
 * frame, so that every pixel changes 30 times a second yet the picture compresses as a desktop does
 * (runs of one colour), unlike noise. Drawn through shared memory onto the root window; runs until killed. */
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

enum { PAD = 256, COLOURS = 64 };

static uint32_t g_seed = 12345;
static uint32_t next_random(void) {
    g_seed = g_seed * 1664525u + 1013904223u;
    return g_seed >> 8;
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
        const int x = (int)(next_random() % (unsigned)sw) - 100, y = (int)(next_random() % (unsigned)sh) - 100;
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

int main(void) {
    Display* d = XOpenDisplay(NULL);
    if (!d)
        return 1;
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int w = DisplayWidth(d, screen), h = DisplayHeight(d, screen);
    XShmSegmentInfo shm;
    XImage* image = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, NULL, &shm, w, h);
    if (!image)
        return 1;
    const size_t size = (size_t)image->bytes_per_line * image->height;
    shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(d, &shm);
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, NULL);

    const int sw = w + PAD, sh = h + PAD;
    uint8_t* scene = malloc((size_t)sw * sh);
    if (!scene)
        return 1;
    make_scene(scene, sw, sh);
    uint32_t base[COLOURS];
    for (int i = 0; i < COLOURS; i++) {
        const int r = 40 + (int)(next_random() % 180), g = 40 + (int)(next_random() % 180), b = 40 + (int)(next_random() % 180);
        base[i] = (uint32_t)(r << 16 | g << 8 | b);
    }
    GC gc = XCreateGC(d, root, 0, NULL);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned n = 0;; n++) {
        /* Every colour moves one step each frame (and back after 16), so no pixel keeps its value. */
        uint32_t palette[COLOURS];
        const int shift = (int)(n % 16);
        for (int i = 0; i < COLOURS; i++) {
            const int r = (int)(base[i] >> 16 & 255) + shift, g = (int)(base[i] >> 8 & 255) + shift,
                      b = (int)(base[i] & 255) + shift;
            palette[i] = (uint32_t)(r << 16 | g << 8 | b);
        }
        const int ox = (int)(n * 3 % PAD), oy = (int)(n * 2 % PAD);
        for (int y = 0; y < h; y++) {
            uint32_t* out = (uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
            const uint8_t* in = scene + (size_t)(y + oy) * sw + ox;
            for (int x = 0; x < w; x++)
                out[x] = palette[in[x]];
        }
        XShmPutImage(d, root, gc, image, 0, 0, 0, 0, w, h, False);
        XSync(d, False);
        next.tv_nsec += 1000000000L / 30;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            next.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
    }
}
