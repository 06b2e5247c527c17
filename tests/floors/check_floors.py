#!/usr/bin/env python3
"""Checks that the floors of the build keep to their places.

usage: check_floors.py <build-dir> <source-dir>

1. Probes: for each floor, the compile command of one of its real sources is run on a file holding one
   #include. A header of a floor above (or beside) must not be found; a header the floor may use must
   compile, so the check cannot pass because every probe fails for another reason.
2. Greps over the sources: no relative include that would climb out of a floor's root, no window,
   controller or store header under the engine, FreeRDP and WinPR headers only in the adapter (and the
   engine's one opaque settings header), the adapter's functions only in the engine (and the log route in
   base), and no Qt Quick below the window.
"""
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

# floor: (a source whose flags are used, headers that must not be found, headers that must compile)
PROBES = {
    "adapter": ("adapter/adapter.c", ["log.h", "rdp/session.h"], ["adapter.h"]),
    "base": ("src/base/log.cpp",
             ["rdp/session.h", "db/database.h", "window/main_window.h", "app/controller.h"], ["text.h"]),
    "branding": ("src/branding/desktop_entry.cpp",
                 ["rdp/session.h", "window/main_window.h", "app/controller.h"],
                 ["branding/desktop_entry.h"]),
    "store": ("src/store/db/database.cpp",
              ["rdp/session.h", "window/main_window.h", "app/controller.h"], ["security/vault.h"]),
    "engine": ("src/rdp/session.cpp",
               ["window/main_window.h", "app/controller.h", "db/database.h", "security/trust_store.h"],
               ["rdp/session_sink.h"]),
    "window": ("src/window/main_window.cpp",
               ["app/controller.h", "rdp/session.h", "db/database.h", "security/vault.h"],
               ["window/window_types.h"]),
}


def probe_command(entry, probe):
    """The entry's compile command turned into a syntax check of `probe`."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a == entry["file"] or os.path.abspath(
                os.path.join(entry["directory"], a)) == os.path.abspath(entry["file"]):
            continue
        out.append(a)
    return out + ["-fsyntax-only", probe]


def run_probes(build, source, failures):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = {os.path.realpath(e["file"]): e for e in json.load(f)}
    with tempfile.TemporaryDirectory() as tmp:
        for floor, (file, forbidden, allowed) in PROBES.items():
            entry = entries.get(os.path.realpath(os.path.join(source, file)))
            if entry is None:
                failures.append(f"{floor}: {file} is not in compile_commands.json")
                continue
            suffix = ".c" if file.endswith(".c") else ".cpp"
            for header, must_compile in [(h, False) for h in forbidden] + [(h, True) for h in allowed]:
                probe = os.path.join(tmp, f"probe_{floor}{suffix}")
                with open(probe, "w") as p:
                    p.write(f'#include "{header}"\n')
                r = subprocess.run(probe_command(entry, probe), cwd=entry["directory"],
                                   capture_output=True, text=True)
                if must_compile and r.returncode != 0:
                    failures.append(f"{floor}: \"{header}\" should compile here and does not:\n{r.stderr}")
                elif not must_compile:
                    if r.returncode == 0:
                        failures.append(f"{floor}: \"{header}\" is reachable from this floor")
                    elif "No such file or directory" not in r.stderr:
                        failures.append(f"{floor}: \"{header}\" failed for another reason:\n{r.stderr}")
                    else:
                        print(f"{floor}: \"{header}\" not found, as it should be")


def sources(root, *folders):
    for folder in folders:
        for dirpath, _, names in os.walk(os.path.join(root, folder)):
            for n in names:
                if n.endswith((".c", ".cpp", ".h")):
                    yield os.path.relpath(os.path.join(dirpath, n), root)


def lines(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            yield number, line


def run_greps(source, failures):
    include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
    ffi = re.compile(r"\bffi_\w+")
    for path in sources(source, "src", "adapter"):
        floor = path.split("/")[1]  # base, branding, store, rdp, window, app; "adapter.h" for the adapter
        for number, line in lines(source, path):
            where = f"{path}:{number}"
            m = include.match(line)
            if m:
                header = m.group(1)
                if header.startswith("../") or "/../" in header:
                    failures.append(f"{where}: relative include {header}")
                if path.startswith("src/rdp/") and header.split("/")[0] in ("window", "app", "db",
                                                                            "security"):
                    failures.append(f"{where}: the engine includes {header}")
                if header.startswith(("freerdp/", "winpr/")) and not path.startswith("adapter/") and not (
                        path == "src/rdp/connection_settings.cpp" and header == "freerdp/settings.h"):
                    failures.append(f"{where}: FreeRDP header {header} outside the adapter")
                if path.startswith(("src/rdp/", "src/store/", "src/base/", "src/branding/")) and \
                        header.startswith(("QQuick", "QtQuick")):
                    failures.append(f"{where}: Qt Quick below the window")
            names = set(ffi.findall(line))
            if names and floor in ("app", "store", "branding", "window"):
                failures.append(f"{where}: the adapter's {', '.join(sorted(names))} above the engine")
            if names and floor == "base" and (path != "src/base/log.cpp" or names != {"ffi_route_wlog"}):
                failures.append(f"{where}: the adapter's {', '.join(sorted(names))} in base")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    build, source = sys.argv[1], sys.argv[2]
    failures = []
    run_probes(build, source, failures)
    run_greps(source, failures)
    for f in failures:
        print("FAIL", f)
    print("floors: " + ("broken" if failures else "every floor sees only what it may"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
