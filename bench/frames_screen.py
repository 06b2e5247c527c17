# Changes every pixel of an X screen 30 times a second: two random full-screen images drawn in turn onto
# the root window, in strips small enough for one X request each. Runs until killed.
import os
import sys
import time

from Xlib import X, display

FPS = 30
d = display.Display()
screen = d.screen()
root = screen.root
geometry = root.get_geometry()
width, height = geometry.width, geometry.height
gc = root.create_gc()
strip = max(1, (200 * 1024) // (width * 4))
frames = [os.urandom(width * height * 4) for _ in range(2)]
n = 0
next_time = time.monotonic()
while True:
    data = frames[n % 2]
    for y in range(0, height, strip):
        h = min(strip, height - y)
        root.put_image(gc, 0, y, width, h, X.ZPixmap, 24, 0, data[y * width * 4:(y + h) * width * 4])
    d.sync()
    n += 1
    if len(sys.argv) > 1 and sys.argv[1] == "--report" and n % FPS == 0:
        print(n, flush=True)
    next_time += 1.0 / FPS
    delay = next_time - time.monotonic()
    if delay > 0:
        time.sleep(delay)
