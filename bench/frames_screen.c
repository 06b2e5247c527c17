/* Changes every pixel of an X screen 30 times a second (two random full-screen images drawn in turn onto
 * the root window through shared memory), for the frame benchmark's server. Runs until killed. */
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

    uint8_t* frames[2];
    uint32_t seed = 12345;
    for (int f = 0; f < 2; f++) {
        frames[f] = malloc(size);
        for (size_t i = 0; i < size / 4; i++) {
            seed = seed * 1664525u + 1013904223u;
            ((uint32_t*)frames[f])[i] = seed >> 8;
        }
    }
    GC gc = XCreateGC(d, root, 0, NULL);
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (unsigned n = 0;; n++) {
        memcpy(image->data, frames[n % 2], size);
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
