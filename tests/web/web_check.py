#!/usr/bin/env python3
"""Checks the web build in headless Chromium against the desktop build.

  web_check.py traces NATIVE WEB_DIR EXAMPLES_DIR
      Runs every script of EXAMPLES_DIR with the desktop `lookback script` and in the page
      (index.html?script=...), and requires the same trace, byte for byte.
  web_check.py menu NATIVE WEB_DIR OUT_DIR
      Takes a Chromium screenshot of the playing page and requires that it shows the menu the
      desktop draws (and not another screen).

The page and the scripts are served on 127.0.0.1 from a port of our own; nothing is
downloaded. Exit status 0 when everything holds, 1 otherwise.
"""
import base64
import os
import re
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import serve_web  # noqa: E402  (the handler tools/serve-web.sh serves the build with)
import cdp  # noqa: E402

CHROMIUM = cdp.CHROMIUM


class Server:
    """Serves the web build at / and a folder of scripts at /scripts/."""

    def __init__(self, web_dir, scripts_dir):
        web_dir, scripts_dir = os.path.abspath(web_dir), os.path.abspath(scripts_dir)

        class Handler(serve_web.Handler):
            def translate_path(self, path):
                path = path.split("?", 1)[0]
                if path.startswith("/scripts/"):
                    return os.path.join(scripts_dir, os.path.basename(path))
                return serve_web.Handler.translate_path(self, path)

        self.httpd = serve_web.server(web_dir, 0, Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def close(self):
        self.httpd.shutdown()


def chromium(args, profile):
    cmd = [CHROMIUM] + cdp.chromium_flags(profile) + args
    return subprocess.run(cmd, capture_output=True, timeout=900, stdin=subprocess.DEVNULL)


def screenshot_dirs(script_text):
    """The folders the script's screenshots go to (relative ones), made before it runs."""
    dirs = set()
    for line in script_text.splitlines():
        words = line.split()
        if len(words) >= 2 and words[0] == "screenshot":
            d = os.path.dirname(words[1])
            if d and not os.path.isabs(d):
                dirs.add(d)
    return sorted(dirs)


def page_trace(server, profile, name, dirs):
    query = "script=scripts/" + name + "".join("&dir=" + d for d in dirs)
    out = chromium(["--virtual-time-budget=3600000", "--dump-dom", server.url("index.html?" + query)],
                   profile)
    dom = out.stdout.decode("utf-8", "replace")
    m = re.search(r'<pre id="trace"[^>]*>([^<]*)</pre>', dom)
    status = re.search(r'<pre id="trace"[^>]*data-status="(\d+)"', dom)
    if not m or not status:
        return None, None, out.stderr.decode("utf-8", "replace")[-2000:]
    return int(status.group(1)), base64.b64decode(m.group(1)), ""


def native_trace(native, script, dirs):
    with tempfile.TemporaryDirectory() as cwd:
        for d in dirs:
            os.makedirs(os.path.join(cwd, d), exist_ok=True)
        out = subprocess.run([native, "script", os.path.abspath(script), "--trace", "-"],
                             capture_output=True, cwd=cwd, timeout=900)
    return out.returncode, out.stdout


def first_difference(a, b):
    la, lb = a.split(b"\n"), b.split(b"\n")
    for i, (x, y) in enumerate(zip(la, lb)):
        if x != y:
            return "line %d:\n  desktop: %s\n  page:    %s" % (i + 1, x[:400], y[:400])
    return "the traces have %d and %d lines" % (len(la), len(lb))


def check_traces(native, web_dir, examples):
    server = Server(web_dir, examples)
    failures = 0
    names = sorted(n for n in os.listdir(examples) if n.endswith(".txt"))
    try:
        with tempfile.TemporaryDirectory() as profile:
            for name in names:
                with open(os.path.join(examples, name), encoding="utf-8") as f:
                    dirs = screenshot_dirs(f.read())
                want_status, want = native_trace(native, os.path.join(examples, name), dirs)
                status, got, why = page_trace(server, profile, name, dirs)
                if got is None:
                    print("FAIL %s: the page gave no trace\n%s" % (name, why))
                    failures += 1
                elif got != want or status != want_status:
                    print("FAIL %s: exit %s in the page, %s on the desktop; %s" %
                          (name, status, want_status, first_difference(want, got)))
                    failures += 1
                else:
                    print("ok   %s: %d bytes, %d events, exit %d" %
                          (name, len(got), got.count(b"\n"), status))
    finally:
        server.close()
    if not names:
        print("FAIL: no scripts in " + examples)
        return 1
    return 1 if failures else 0


def read_png(path):
    """RGB rows of an 8-bit PNG (grey, RGB, RGBA; no interlacing): (width, height, bytes)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    at, idat, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace or colour not in (0, 2, 6):
                raise ValueError(path + ": unsupported PNG layout")
            channels = {0: 1, 2: 3, 6: 4}[colour]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    rgb = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            rgb += px[:3] if channels >= 3 else px * 3
    return width, height, bytes(rgb)


def mean_difference(a, b, width, height):
    """Mean channel difference of two pictures over a grid of cells (so a few pixels of text
    drawn by another rasteriser weigh little), each picture sampled at its own size."""
    (wa, ha, pa), (wb, hb, pb) = a, b
    total, n = 0, 0
    for gy in range(height):
        for gx in range(width):
            xa, ya = (gx * wa) // width, (gy * ha) // height
            xb, yb = (gx * wb) // width, (gy * hb) // height
            ia, ib = (ya * wa + xa) * 3, (yb * wb + xb) * 3
            total += sum(abs(pa[ia + k] - pb[ib + k]) for k in range(3))
            n += 3
    return total / n


def check_menu(native, web_dir, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    width, height = 405, 720
    web_shot = os.path.join(out_dir, "menu_chromium.png")
    window = ["--hide-scrollbars", "--force-device-scale-factor=1",
              "--window-size=%d,%d" % (width, height), "--virtual-time-budget=6000"]
    with tempfile.TemporaryDirectory() as scratch:
        # The page fits the game to its canvas in device pixels: the desktop draws the same
        # display, read from the page as it plays.
        server = Server(web_dir, scratch)
        try:
            dom = chromium(window + ["--dump-dom", server.url("index.html")],
                           os.path.join(scratch, "profile")).stdout.decode("utf-8", "replace")
        finally:
            server.close()
        canvas = re.search(r'<canvas id="game" width="(\d+)" height="(\d+)"', dom)
        first = re.search(r'data-first-frame-ms="(\d+)"', dom)
        if not canvas or not first:
            print("FAIL: the page drew no frame")
            return 1
        # The page's own sound toggle, beside the game, says the sound is on at first.
        sound = re.search(r'<button id="sound"[^>]*aria-pressed="false"[^>]*>Sound on</button>', dom)
        if not sound:
            print("FAIL: the page shows no sound toggle that says the sound is on")
            return 1
        display = (int(canvas.group(1)), int(canvas.group(2)))
        print("page: frames of %dx%d, the first after %s ms" % (display + (first.group(1),)))
        menus, level = desktop_menus(native, display, out_dir, scratch)
        if menus is None:
            return 1
        server = Server(web_dir, scratch)
        try:
            shot = chromium(window + ["--screenshot=" + web_shot, server.url("index.html")],
                            os.path.join(scratch, "profile"))
        finally:
            server.close()
    if not os.path.exists(web_shot):
        print("FAIL: Chromium took no screenshot:\n" + shot.stderr.decode()[-2000:])
        return 1
    return 0 if shows_menu(web_shot, menus, level, (width, height)) else 1


def desktop_menus(native, display, out_dir, scratch):
    """The desktop's pictures of a display: the menu at several moments of its first ten seconds
    (it moves: the world strip scrolls, the hero walks), and a level for contrast."""
    script = os.path.join(scratch, "shots.txt")
    moments = list(range(1, 30, 2)) + list(range(30, 301, 15))
    menus = [os.path.join(out_dir, "menu_desktop_%03d.png" % f) for f in moments]
    level = os.path.join(out_dir, "level_desktop.png")
    with open(script, "w") as f:
        f.write("display %d %d\n" % tuple(display))
        ran = 0
        for frame, shot in zip(moments, menus):
            f.write("frames %d\nscreenshot %s\n" % (frame - ran, shot))
            ran = frame
        f.write("click /Canvas/UIStart/Center/StartBtn\nframes 90\nscreenshot %s\n" % level)
    out = subprocess.run([native, "script", script], capture_output=True, timeout=900)
    if out.returncode != 0:
        print("FAIL: the desktop could not draw the menu:\n" + out.stderr.decode())
        return None, None
    return menus, level


def shows_menu(shot, menus, level_shot, size):
    """Whether a screenshot of the page shows the menu the desktop draws (and not a level)."""
    width, height = size
    page = read_png(shot)
    level = read_png(level_shot)
    scored = sorted((mean_difference(page, read_png(m), 90, 160), m) for m in menus)
    to_menu, closest = scored[0]
    menu = read_png(closest)
    print("closest desktop menu: " + os.path.basename(closest))
    to_level = mean_difference(page, level, 90, 160)
    print("page %dx%d: mean difference %.1f to the desktop's menu, %.1f to its level" %
          (page[0], page[1], to_menu, to_level))
    if page[0] != width or page[1] != height:
        print("FAIL: the screenshot is not %dx%d" % (width, height))
        return False
    # The two desktop pictures must be told apart, or the comparison shows nothing.
    if mean_difference(menu, level, 90, 160) < 20:
        print("FAIL: the menu and the level look alike; the check cannot tell screens apart")
        return False
    if to_menu > 12 or to_menu * 2 > to_level:
        print("FAIL: the page does not show the drawn menu")
        return False
    return True


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in ("traces", "menu"):
        print(__doc__)
        return 2
    if not CHROMIUM:
        print("FAIL: chromium is not installed (tools/install-deps.sh)")
        return 1
    native, web_dir, third = sys.argv[2:5]
    if not os.path.exists(os.path.join(web_dir, "index.html")):
        print("FAIL: %s has no index.html: build the web preset first" % web_dir)
        return 1
    if sys.argv[1] == "traces":
        return check_traces(native, web_dir, third)
    return check_menu(native, web_dir, third)


if __name__ == "__main__":
    sys.exit(main())
