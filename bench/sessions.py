#!/usr/bin/python3
"""Session benchmark: what one more session costs, and how long a full-screen change takes to show.

FreeRDP's shadow server serves a 1920x1080 screen with one codec at a time. Each client runs on an Xvfb of
its own and is measured the same way:
- per added session: threads, descriptors, RSS and PSS of the client's own processes with N sessions open,
  less what they hold with one, divided by N - 1. NorvakRDP opens its sessions as tabs of one program (its
  real start-up and window, tests/e2e/session_driver_main.cpp), Remmina as tabs of one process, xfreerdp3 as
  one process per session (so its "per added session" is a whole process);
- a full-screen change: the server's whole screen flips between two colours, and the time from the flip
  until the client's screen shows the new colour is taken, ten flips per run.
Runs alternate between the clients; the tables show medians.

Usage: sessions.py --driver PATH --addins DIR [--before PATH] [--sessions N] [--repeats R] [--codecs a,b]
--before adds a second NorvakRDP build (its session driver) as a client of its own, for before/after figures.
"""

import argparse
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from Xlib import X, display as xdisplay

WIDTH, HEIGHT = 1920, 1080

# The shadow server's switches that leave one codec on (the same table as tests/support/rdp_peers.cpp).
CODECS = {
    "avc444": [
        "-gfx-avc420", "-gfx-progressive", "-gfx-rfx", "-rfx", "-nsc"],
    "progressive": ["-gfx-avc420", "-gfx-avc444", "-gfx-rfx", "-rfx", "-nsc"],
    "remotefx": ["-gfx-avc420", "-gfx-avc444", "-gfx-progressive", "-nsc"],
    "planar": ["-gfx-avc420", "-gfx-avc444", "-gfx-progressive", "-gfx-rfx", "-rfx", "-nsc"],
}
# xfreerdp3's plain /gfx offers no H.264 (the server then falls back to planar): the H.264 runs ask for it.
XFREERDP_GFX = {"avc444": "/gfx:AVC444"}
COLOURS = (0x2050A0, 0xD07020)


def start_x(width, height):
    """An Xvfb of its own; returns (process, display)."""
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    return proc, ":" + number.decode().strip()


def fill(disp, rgb):
    """The whole screen in one opaque colour. The shadow server compares its captures with the alpha byte,
    which X leaves at 0 for colours drawn by name: only opaque pixels let it fall idle."""
    root = disp.screen().root
    gc = root.create_gc(foreground=0xFF000000 | rgb)
    root.fill_rectangle(gc, 0, 0, WIDTH, HEIGHT)
    disp.sync()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def connections_to(port):
    """Established TCP connections to 127.0.0.1:port (clients of the server)."""
    n = 0
    with open("/proc/net/tcp") as f:
        next(f)
        for line in f:
            fields = line.split()
            local, state = fields[1], fields[3]
            if state == "01" and int(local.split(":")[1], 16) == port:
                n += 1
    return n


def start_shadow(disp_name, home, codec):
    port = free_port()
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, DISPLAY=disp_name, HOME=home, XDG_CONFIG_HOME=home)
    proc = subprocess.Popen(["freerdp-shadow-cli3", "/bind-address:127.0.0.1", f"/port:{port}"] + CODECS[codec] +
                            ["-auth", "/sec:tls"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 20
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return proc, port
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the shadow server did not come up")


def process_tree(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out = [root]
    for pid in out:
        out.extend(children.get(pid, []))
    return out


def comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def cost(pids):
    """Threads, descriptors, RSS and PSS (MiB) of the processes together."""
    threads = fds = rss = pss = 0
    for pid in pids:
        try:
            threads += len(os.listdir(f"/proc/{pid}/task"))
            fds += len(os.listdir(f"/proc/{pid}/fd"))
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1]) / 1024
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1]) / 1024
        except OSError:
            pass
    return {"threads": threads, "descriptors": fds, "rss": rss, "pss": pss}


class Client:
    """One kind of client: how to start it with a number of sessions, and which processes are its own."""

    def __init__(self, name, kind, program=None):
        self.name, self.kind, self.program = name, kind, program

    def start(self, port, sessions, disp_name, home, addins, codec):
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, DISPLAY=disp_name, HOME=home, XDG_CONFIG_HOME=f"{home}/.config",
                   XDG_DATA_HOME=f"{home}/.local/share", XDG_CACHE_HOME=f"{home}/.cache", NO_COLOR="1")
        log = open(f"{home}/out", "w")
        if self.kind == "norvak":
            env.update(NORVAK_TEST_SHADOW_PORTS=",".join([str(port)] * sessions),
                       NORVAK_TEST_RESOLUTION=f"{WIDTH}x{HEIGHT}", NORVAK_RDP_ADDIN_PATH=addins,
                       QT_QPA_PLATFORM="xcb")
            return [subprocess.Popen([self.program], env=env, stdout=log, stderr=subprocess.STDOUT)]
        if self.kind == "xfreerdp3":
            return [subprocess.Popen(["xfreerdp3", f"/v:127.0.0.1:{port}", "/u:bench", "/p:bench", "/cert:ignore",
                                      f"/size:{WIDTH}x{HEIGHT}", "-clipboard", "/audio-mode:2", XFREERDP_GFX.get(codec, "/gfx")],
                                     env=env, stdout=log, stderr=subprocess.STDOUT)
                    for _ in range(sessions)]
        # Remmina: the first invocation is the program, the later ones hand their profile over to it.
        profiles = []
        for i in range(sessions):
            path = f"{home}/s{i}.remmina"
            with open(path, "w") as f:
                f.write(f"[remmina]\nname=s{i}\nprotocol=RDP\nserver=127.0.0.1:{port}\nusername=bench\n"
                        f"password=\ncolordepth=99\nquality=9\nresolution_mode=2\nresolution_width={WIDTH}\n"
                        f"resolution_height={HEIGHT}\nwindow_width={WIDTH}\nwindow_height={HEIGHT}\n"
                        "cert_ignore=1\ndisableclipboard=1\nsound=off\nscale=0\n")
            profiles.append(path)
        script = f"remmina -c {profiles[0]} & " + "".join(f"sleep 2; remmina -c {p}; " for p in profiles[1:]) + \
            "wait"
        return [subprocess.Popen(["dbus-run-session", "--", "sh", "-c", script], env=env, stdout=log,
                                 stderr=subprocess.STDOUT, start_new_session=True)]

    def own(self, procs):
        wanted = {"norvak": self.program and os.path.basename(self.program)[:15], "xfreerdp3": "xfreerdp3",
                  "remmina": "remmina"}[self.kind]
        return [pid for p in procs for pid in process_tree(p.pid) if comm(pid) == wanted]


def stop(procs):
    for p in procs:
        try:
            os.killpg(p.pid, signal.SIGTERM) if p.pid == os.getpgid(p.pid) else p.terminate()
        except OSError:
            pass
    for p in procs:
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def wait_connected(port, sessions, timeout=60):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if connections_to(port) >= sessions:
            return True
        time.sleep(0.2)
    return False


def pixel(disp, x, y):
    raw = disp.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
    return raw[2] << 16 | raw[1] << 8 | raw[0]


def near(a, b, tolerance=24):
    return all(abs(((a >> s) & 0xFF) - ((b >> s) & 0xFF)) <= tolerance for s in (0, 8, 16))


def find_colour(disp, width, height, rgb):
    """A point of the client's screen that shows `rgb` (the remote desktop in its view), or None."""
    root = disp.screen().root
    raw = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    for y in range(height // 4, height, 37):
        for x in range(width // 4, width, 41):
            i = (y * width + x) * 4
            if near(raw[i + 2] << 16 | raw[i + 1] << 8 | raw[i], rgb, 8):
                return x, y
    return None


def change_latencies(server, client, width, height, flips=10):
    """Milliseconds from each full-screen flip on the server until the client shows it."""
    fill(server, COLOURS[0])
    deadline = time.time() + 30
    point = None
    while point is None and time.time() < deadline:
        time.sleep(0.3)
        point = find_colour(client, width, height, COLOURS[0])
    if point is None:
        return []
    out = []
    for i in range(flips):
        colour = COLOURS[(i + 1) % 2]
        time.sleep(0.5)
        start = time.monotonic()
        fill(server, colour)
        while time.monotonic() - start < 10:
            if near(pixel(client, *point), colour):
                out.append((time.monotonic() - start) * 1000)
                break
            time.sleep(0.002)
    return out


def run(client, codec, sessions, work, addins, server, server_port):
    """One run: the client with one session (cost and change latencies), then with `sessions` (cost)."""
    costs = {}
    latencies = []
    for n in (1, sessions):
        xproc, xname = start_x(WIDTH, HEIGHT + 120)
        disp = xdisplay.Display(xname)
        home = tempfile.mkdtemp(dir=work)
        procs = client.start(server_port, n, xname, home, addins, codec)
        try:
            ok = wait_connected(server_port, n)
            time.sleep(4 + 0.5 * n)  # the first pictures, then idle
            costs[n] = cost(client.own(procs)) if ok else None
            if n == 1 and ok:
                latencies = change_latencies(server, disp, WIDTH, HEIGHT + 120)
        finally:
            stop(procs)
            disp.close()
            xproc.terminate()
            xproc.wait()
            deadline = time.time() + 10
            while connections_to(server_port) and time.time() < deadline:
                time.sleep(0.1)
    if not costs.get(1) or not costs.get(sessions):
        return None
    added = {k: (costs[sessions][k] - costs[1][k]) / (sessions - 1) for k in costs[1]}
    return {"added": added, "one": costs[1], "latency": latencies}


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--addins", required=True)
    parser.add_argument("--before")
    parser.add_argument("--sessions", type=int, default=6)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--codecs", default="avc444,progressive,remotefx,planar")
    args = parser.parse_args()

    clients = [Client("NorvakRDP (tabs)", "norvak", os.path.abspath(args.driver))]
    if args.before:
        clients.append(Client("NorvakRDP before (tabs)", "norvak", os.path.abspath(args.before)))
    if shutil.which("xfreerdp3"):
        clients.append(Client("xfreerdp3 (a process each)", "xfreerdp3"))
    if shutil.which("remmina") and shutil.which("dbus-run-session"):
        clients.append(Client("Remmina (tabs)", "remmina"))

    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print(f"Session benchmark: {WIDTH}x{HEIGHT}, {os.cpu_count()} processors, load {' '.join(load)}; per added "
          f"session = (cost with {args.sessions} sessions - cost with 1) / {args.sessions - 1}; {args.repeats} "
          "alternating runs, medians.")
    work = tempfile.mkdtemp(prefix="norvak-bench-sessions-")
    try:
        for codec in args.codecs.split(","):
            sproc, sname = start_x(WIDTH, HEIGHT)
            server = xdisplay.Display(sname)
            fill(server, COLOURS[0])
            shadow, port = start_shadow(sname, f"{work}/shadow-{codec}", codec)
            results = {c.name: [] for c in clients}
            try:
                for r in range(args.repeats):
                    for c in clients:
                        result = run(c, codec, args.sessions, work, args.addins, server, port)
                        results[c.name].append(result)
                        if result:
                            a = result["added"]
                            print(f"  [{codec}, run {r + 1}] {c.name}: +{a['threads']:.1f} threads, "
                                  f"+{a['descriptors']:.1f} descriptors, +{a['rss']:.0f} MiB RSS, "
                                  f"change {median(result['latency']):.0f} ms", file=sys.stderr, flush=True)
                        else:
                            print(f"  [{codec}, run {r + 1}] {c.name}: did not connect", file=sys.stderr)
            finally:
                shadow.terminate()
                shadow.wait()
                server.close()
                sproc.terminate()
                sproc.wait()
            print(f"\n{codec}:")
            print(f"  {'client':<28} {'threads':>8} {'descr.':>7} {'RSS MiB':>8} {'PSS MiB':>8}   "
                  f"{'one session: thr/descr/RSS':>27}   {'full-screen change ms':>21}")
            for c in clients:
                ok = [r for r in results[c.name] if r]
                if not ok:
                    print(f"  {c.name:<28} (did not connect)")
                    continue
                added = {k: median([r["added"][k] for r in ok]) for k in ok[0]["added"]}
                one = {k: median([r["one"][k] for r in ok]) for k in ok[0]["one"]}
                lat = [v for r in ok for v in r["latency"]]
                lat_text = f"{median(lat):.0f} (max {max(lat):.0f})" if lat else "-"
                print(f"  {c.name:<28} {added['threads']:>8.1f} {added['descriptors']:>7.1f} {added['rss']:>8.0f} "
                      f"{added['pss']:>8.0f}   {one['threads']:>9.0f} /{one['descriptors']:>5.0f} /"
                      f"{one['rss']:>6.0f}   {lat_text:>21}")
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
