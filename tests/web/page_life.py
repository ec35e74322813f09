#!/usr/bin/env python3
"""The page's life in headless Chromium, driven over its DevTools protocol.

  page_life.py CASE NATIVE WEB_DIR EXAMPLES_DIR SCRATCH_DIR

CASE is one of the cases below (ctest runs each as WebPage.<Case>). The build is served from
127.0.0.1 as tools/serve-web.sh serves it; nothing else is downloaded. Exit status 0 when the
case holds, 1 otherwise.
"""
import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import threading
import time

import cdp
import web_check

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SOURCES = os.path.join(HERE, "..", "..", "app", "web")
STORE_KEY = "lookback:/lookback/prefs.sqlite"


class Served:
    """A folder served as the host serves the build, on a port of its own; stop() takes the host
    off the network (what a phone without a connection sees)."""

    def __init__(self, folder, scripts=None):
        self.server = web_check.Server(folder, scripts or folder)

    def url(self, path=""):
        return self.server.url(path)

    def stop(self):
        self.server.close()
        self.server.httpd.server_close()


def expect(ok, message):
    if not ok:
        raise cdp.Failure(message)
    print("ok   " + message)


def all_packs(tab):
    n = len(json.load(open(os.path.join(tab.web_dir, "packs.json")))["packs"])
    tab.wait("document.body.getAttribute('data-packs') == '%d'" % n, 60, "every pack")


def play(browser, served, web_dir, width=405, height=720):
    tab = browser.tab(served.url("index.html"), width, height)
    tab.web_dir = web_dir
    tab.first_frame()
    return tab


def frames(tab):
    return tab.eval("[Module._lb_frame_count(), Module._lb_game_time()]")


def touch(tab, x, y, kind):
    tab.call("Input.dispatchTouchEvent", {
        "type": kind, "touchPoints": [] if kind == "touchEnd" else [{"x": x, "y": y}]})


def start_button(tab):
    """The menu's start button in the page's CSS pixels: where the desktop's layout puts it
    (0.49, 0.864 of the frame), through where the page shows the frame."""
    view = tab.eval("(function(){var r = Module.canvas.getBoundingClientRect(), v = Module.lookbackView;"
                    "return [r.left + v.x, r.top + v.y, v.width, v.height];})()")
    return view[0] + 0.49 * view[2], view[1] + 0.864 * view[3]


def stored(tab, key, context=None):
    text = tab.eval("localStorage.getItem(%s)" % json.dumps(STORE_KEY), context)
    return text is not None and json.dumps(key) in text


# -- the cases ---------------------------------------------------------------------------------

def second_visit_offline(native, web_dir, examples, scratch):
    """After one visit, a visit with the host gone shows the menu and plays the boot example to
    the desktop's trace."""
    with open(os.path.join(examples, "boot.txt"), "rb") as f:
        boot = f.read()
    served = Served(web_dir)
    browser = cdp.Browser()
    try:
        tab = play(browser, served, web_dir)
        all_packs(tab)
        tab.wait("document.body.getAttribute('data-offline-ready')", 60, "the offline copy")
        tab.close()
        served.stop()
        tab = play(browser, served, web_dir)
        all_packs(tab)
        time.sleep(1.5)
        shot = tab.screenshot(os.path.join(scratch, "offline_menu.png"))
        display = tab.eval("[Module.lookbackFrame.width, Module.lookbackFrame.height]")
        menus, level = web_check.desktop_menus(native, display, scratch, scratch)
        expect(menus is not None and web_check.shows_menu(shot, menus, level, (405, 720)),
               "the second visit, offline, shows the menu")
        # A script handed over inside its address: nothing to fetch from the host.
        script = "data:text/plain;base64," + base64.b64encode(boot).decode()
        tab.go(served.url("index.html?script=" + script.replace("+", "%2B")))
        tab.wait("document.title == 'done'", 60, "the boot example")
        status = tab.eval("document.getElementById('trace').getAttribute('data-status')")
        trace = base64.b64decode(tab.eval("document.getElementById('trace').textContent"))
    finally:
        browser.close()
    want_status, want = web_check.native_trace(native, os.path.join(examples, "boot.txt"), [])
    expect(trace == want and int(status) == want_status,
           "offline, the boot example gives the desktop's trace (%d bytes)" % len(want))


def new_build_taken_whole(native, web_dir, examples, scratch):
    """A new build put on the host over an old one: the next visits get the old build whole
    and then the new one whole, never a mix, and the old files are gone from the browser."""
    old, new, site = (os.path.join(scratch, d) for d in ("old", "new", "site"))
    for d in (old, new):
        shutil.rmtree(d, ignore_errors=True)
        shutil.copytree(web_dir, d, ignore=shutil.ignore_patterns("CMakeFiles", "resources", "app",
                                                                  "engine", "game", "page_stage",
                                                                  "web_include", "native"))
    # The new build: the page's sources changed, finished as the build finishes a page.
    sources = os.path.join(scratch, "sources")
    shutil.rmtree(sources, ignore_errors=True)
    shutil.copytree(PAGE_SOURCES, sources)
    with open(os.path.join(sources, "page.js"), "a") as f:
        f.write("document.documentElement.setAttribute('data-build-mark', 'new');\n")
    subprocess.run([sys.executable, os.path.join(sources, "finish_page.py"), sources, new,
                    os.path.join(web_dir, "page_stage")], check=True, capture_output=True)
    builds = {}
    for d in (old, new):
        worker = open(os.path.join(d, "sw.js")).read()
        files = json.loads(worker.split("var FILES = ", 1)[1].split(";\n", 1)[0])
        builds[d] = (open(os.path.join(d, "build.txt")).read().strip(),
                     {f: hashlib.sha256(open(os.path.join(d, f), "rb").read()).hexdigest()
                      for f in files})
    expect(builds[old][0] != builds[new][0], "the two builds have versions of their own")

    shutil.rmtree(site, ignore_errors=True)
    shutil.copytree(old, site)
    served = Served(site)
    browser = cdp.Browser()
    kept = """(async function () {
      var names = await caches.keys(), out = {};
      for (var n of names) {
        var c = await caches.open(n), files = {};
        for (var r of await c.keys()) {
          var bytes = await (await c.match(r)).arrayBuffer();
          var d = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
          files[new URL(r.url).pathname.slice(1)] =
            Array.from(d).map(function (b) { return b.toString(16).padStart(2, '0'); }).join('');
        }
        out[n] = files;
      }
      return out;
    })()"""
    try:
        tab = play(browser, served, site)
        all_packs(tab)
        tab.wait("document.body.getAttribute('data-offline-ready')", 60, "the old build kept")
        tab.close()
        # The host now serves the new build.
        for name in os.listdir(new):
            src = os.path.join(new, name)
            if os.path.isdir(src):
                shutil.rmtree(os.path.join(site, name), ignore_errors=True)
                shutil.copytree(src, os.path.join(site, name))
            else:
                shutil.copyfile(src, os.path.join(site, name))
        tab = play(browser, served, site)
        expect(tab.eval("document.documentElement.getAttribute('data-build-mark')") is None,
               "a visit while the old build is kept still plays the old one")
        tab.wait("navigator.serviceWorker.getRegistration().then(function (r) {"
                 " return !!(r && r.waiting); })", 60, "the new build fetched")
        # The new build's worker takes over once no page of the old one is open: watched from
        # a blank tab, which is no page of the build.
        watcher = browser.tab()
        watcher.call("ServiceWorker.enable")
        tab.close()
        new_worker = None
        end = time.time() + 30
        while new_worker is None and time.time() < end:
            watcher.eval("1")
            versions = {}
            for e in browser.events:
                if e.get("method") == "ServiceWorker.workerVersionUpdated":
                    for v in e["params"]["versions"]:
                        versions[v["versionId"]] = v
            newest = max(versions.values(), key=lambda v: int(v["versionId"]), default=None)
            if newest and len(versions) > 1 and newest["status"] == "activated":
                new_worker = newest
            time.sleep(0.1)
        expect(new_worker is not None, "the new build's worker took over once the old page closed")
        tab = play(browser, served, site)
        expect(tab.eval("document.documentElement.getAttribute('data-build-mark')") == "new",
               "the next visit plays the new build")
        caches = tab.eval(kept)
    finally:
        browser.close()
        served.stop()
    expect(list(caches) == ["lookback-" + builds[new][0]],
           "the browser keeps only the new build's files (%s)" % ", ".join(caches))
    got = caches["lookback-" + builds[new][0]]
    expect(got == builds[new][1], "every kept file is the new build's (%d files)" % len(got))


def resize_unstretched(native, web_dir, examples, scratch):
    """From 405 x 720 to 405 x 877: the canvas's pixels keep its shown shape, the frame keeps its
    own, and the menu's round moon stays round."""
    served = Served(web_dir)
    browser = cdp.Browser()
    try:
        tab = play(browser, served, web_dir, 405, 720)
        time.sleep(1.0)
        before = web_check.read_png(tab.screenshot(os.path.join(scratch, "at_405x720.png")))
        tab.size(405, 877)
        time.sleep(1.0)
        shape = tab.eval("[Module.canvas.width, Module.canvas.height, Module.canvas.clientWidth,"
                         " Module.canvas.clientHeight, Module.lookbackView.width,"
                         " Module.lookbackView.height, Module.lookbackFrame.width,"
                         " Module.lookbackFrame.height]")
        after = web_check.read_png(tab.screenshot(os.path.join(scratch, "at_405x877.png")))
    finally:
        browser.close()
        served.stop()
    bw, bh, cw, ch, vw, vh, fw, fh = shape
    expect(abs(bw / bh - cw / ch) < 0.01,
           "the canvas's pixels (%dx%d) have its shown shape (%dx%d)" % (bw, bh, cw, ch))
    expect(abs(vw / vh - fw / fh) < 0.01,
           "the frame (%dx%d) is shown with its own shape (%.0fx%.0f)" % (fw, fh, vw, vh))
    for name, shot in (("405x720", before), ("405x877", after)):
        w, h = moon(shot)
        expect(w > 20 and abs(w / h - 1) < 0.1, "at %s the moon is round (%dx%d)" % (name, w, h))


def moon(picture):
    """The width and height of the largest pale disc in the upper half of a screenshot (the
    menu's moon: pale yellow on the evening sky)."""
    width, height, rgb = picture
    pale = lambda i: rgb[i] > 230 and rgb[i + 1] > 215 and 150 < rgb[i + 2] < 225
    seen, best = set(), (0, 0, 0)
    for y in range(height // 2):
        for x in range(width):
            if (x, y) in seen or not pale((y * width + x) * 3):
                continue
            stack, blob = [(x, y)], []
            seen.add((x, y))
            while stack:
                px, py = stack.pop()
                blob.append((px, py))
                for qx, qy in ((px + 1, py), (px - 1, py), (px, py + 1), (px, py - 1)):
                    if 0 <= qx < width and 0 <= qy < height // 2 and (qx, qy) not in seen and \
                            pale((qy * width + qx) * 3):
                        seen.add((qx, qy))
                        stack.append((qx, qy))
            if len(blob) > best[0]:
                xs, ys = [p[0] for p in blob], [p[1] for p in blob]
                best = (len(blob), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return best[1], max(best[2], 1)


def hidden_page_pauses(native, web_dir, examples, scratch):
    """A hidden page runs no frames and its sound is suspended; shown again it goes on from
    where it was, without a jump of game time."""
    served = Served(web_dir)
    browser = cdp.Browser()
    try:
        tab = play(browser, served, web_dir)
        # A touch on an empty spot of the sky starts the sound, as a player's first touch does.
        touch(tab, 60, 230, "touchStart")
        touch(tab, 60, 230, "touchEnd")
        tab.wait("Module._lb_frame_count() > 20", 20, "twenty frames")
        expect(tab.eval("Module.lookbackAudio && Module.lookbackAudio.state") == "running",
               "the first touch starts the sound")
        # When the page is shown again, by the page's own clock.
        tab.eval("document.addEventListener('visibilitychange', function () {"
                 " if (!document.hidden) window.shownAt = performance.now(); })")
        other = browser.tab()
        browser.call("Target.activateTarget", {"targetId": other.target})
        tab.wait("document.hidden", 10, "the page hidden")
        hidden = frames(tab)
        time.sleep(1.5)
        expect(frames(tab) == hidden, "a hidden page runs no frames (%d, %.2f s)" % tuple(hidden))
        expect(tab.eval("Module.lookbackAudio.state") == "suspended",
               "a hidden page's sound is suspended")
        browser.call("Target.activateTarget", {"targetId": tab.target})
        tab.wait("!document.hidden", 10, "the page shown")
        tab.wait("Module._lb_frame_count() >= %d" % (hidden[0] + 5), 10, "frames again")
        shown = tab.eval("[Module._lb_frame_count(), Module._lb_game_time(),"
                         " (performance.now() - window.shownAt) / 1000]")
        expect(tab.eval("Module.lookbackAudio.state") == "running", "shown again, it sounds")
    finally:
        browser.close()
        served.stop()
    ran, passed, since = shown[0] - hidden[0], shown[1] - hidden[1], shown[2]
    # The game's time since it was shown is what passed since then (a few frames' worth more at
    # most: frames are counted whole), never the time away (a frame's limit, 0.25 s, at least).
    expect(passed <= since + 4.0 / 30.0,
           "shown again, %d frames took %.3f s of game time in %.3f s (the page was away 1.5 s)"
           % (ran, passed, since))


def progress_kept_on_close(native, web_dir, examples, scratch):
    """A write of the game's progress followed at once by closing the page is there on the next
    visit (pressing start saves the lives' refill clock as the menu goes)."""
    served = Served(web_dir)
    browser = cdp.Browser()
    try:
        tab = play(browser, served, web_dir)
        # Soon after the start, while the store still holds back writes that follow its first
        # commit closely (it commits at most about once a second).
        tab.wait("Module._lb_frame_count() > 5", 20, "the menu running")
        expect(not stored(tab, "minute"), "a fresh store has no run yet")
        x, y = start_button(tab)
        touch(tab, x, y, "touchStart")
        time.sleep(0.15)
        touch(tab, x, y, "touchEnd")
        # A few frames for the menu to take the press; then the page goes at once.
        tab.wait("Module._lb_frame_count() > %d" % (frames(tab)[0] + 3), 5, "the press taken")
        tab.call("Page.close")
        time.sleep(0.5)
        tab = play(browser, served, web_dir)
        kept = stored(tab, "minute")
    finally:
        browser.close()
        served.stop()
    expect(kept, "the run's start, written just before the page closed, is there")


def panel_waits_for_its_parts(native, web_dir, examples, scratch):
    """A level opened before its pictures have arrived waits, with the loading sign and no game
    time passing, and plays on as usual once they are here: nothing is reported missing."""
    release = threading.Event()

    class HeldPacks(web_check.serve_web.Handler):
        def send_head(self):
            if self.path.startswith("/packs/"):
                release.wait(60)
            return web_check.serve_web.Handler.send_head(self)

    httpd = web_check.serve_web.server(web_dir, 0, HeldPacks)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % httpd.server_address[1]
    browser = cdp.Browser()
    try:
        tab = browser.tab(url + "index.html")
        tab.web_dir = web_dir
        tab.first_frame()
        tab.wait("Module._lb_frame_count() > 5", 20, "the menu running")
        expect(tab.eval("document.getElementById('waiting').hidden"), "the menu plays at once")
        x, y = start_button(tab)
        touch(tab, x, y, "touchStart")
        time.sleep(0.15)
        touch(tab, x, y, "touchEnd")
        tab.wait("!document.getElementById('waiting').hidden", 10, "the loading sign")
        held = frames(tab)
        time.sleep(1.0)
        expect(frames(tab) == held, "while it waits the game runs no frames (%d)" % held[0])
        release.set()
        all_packs(tab)
        tab.wait("document.getElementById('waiting').hidden", 10, "the sign gone")
        tab.wait("Module._lb_frame_count() > %d" % (held[0] + 30), 10, "the level playing")
        logged = [" ".join(str(a.get("value", "")) for a in e["params"].get("args", []))
                  for e in browser.events if e.get("method") == "Runtime.consoleAPICalled"]
    finally:
        release.set()
        browser.close()
        httpd.shutdown()
        httpd.server_close()
    missing = [line for line in logged if "cannot be loaded" in line or "video" in line]
    expect(not missing, "no picture was reported missing (%s)" % "; ".join(missing[:3]))


PARENT = """<!doctype html><html><body style="margin:0">
<iframe id="game" src="%s" style="border:0;width:405px;height:720px" allow="autoplay"></iframe>
<div style="height:3000px;background:linear-gradient(#fff,#888)">a long page around the game</div>
</body></html>"""


def iframe_touch(native, web_dir, examples, scratch):
    """Inside a page of another origin the game starts and takes a hold and release by touch:
    a finger that wanders while held stays the game's (the browser does not take it for a pan
    of the page around, which would cancel the touch)."""
    served = Served(web_dir)
    parent_dir = os.path.join(scratch, "parent")
    os.makedirs(parent_dir, exist_ok=True)
    with open(os.path.join(parent_dir, "index.html"), "w") as f:
        f.write(PARENT % served.url("index.html"))
    parent = Served(parent_dir)
    browser = cdp.Browser()
    try:
        tab = browser.tab("about:blank", 405, 900)
        contexts = {}
        tab.go(parent.url("index.html"))
        # The game's own page, by its origin, among the page's script contexts.
        origin = served.url("").rstrip("/")
        end = time.time() + 30
        context = None
        while time.time() < end and context is None:
            tab.call("Runtime.evaluate", {"expression": "1"})
            for e in tab.browser.events:
                if e.get("method") == "Runtime.executionContextCreated":
                    c = e["params"]["context"]
                    contexts[c["id"]] = c
            for cid, c in contexts.items():
                if c.get("origin") == origin and c.get("auxData", {}).get("isDefault"):
                    context = cid
            time.sleep(0.1)
        expect(context is not None and origin != parent.url("").rstrip("/"),
               "the game's page runs in a frame of another origin")
        tab.wait("document.body && document.body.getAttribute('data-first-frame-ms')", 30,
                 "the game's first frame", context)
        tab.wait("Module._lb_frame_count() > 45", 20, "the menu running", context)
        view = tab.eval("(function(){var r = Module.canvas.getBoundingClientRect(), v = Module.lookbackView;"
                        "return [r.left + v.x, r.top + v.y, v.width, v.height];})()", context)
        x, y = view[0] + 0.49 * view[2], view[1] + 0.864 * view[3]
        # Held on the start button, the finger wanders up and back, and lets go where it went
        # down.
        touch(tab, x, y, "touchStart")
        for dy in (10, 20, 30, 40, 30, 20, 10, 0):
            tab.call("Input.dispatchTouchEvent", {"type": "touchMove",
                                                  "touchPoints": [{"x": x, "y": y - dy}]})
            time.sleep(0.03)
        touch(tab, x, y, "touchEnd")
        count = tab.eval("Module._lb_frame_count()", context)
        tab.wait("Module._lb_frame_count() > %d" % (count + 5), 5, "the release taken", context)
        tab.eval("Module._lb_commit()", context)
        started = stored(tab, "minute", context)
        sound = tab.eval("Module.lookbackAudio ? Module.lookbackAudio.state : 'none'", context)
    finally:
        browser.close()
        served.stop()
        parent.stop()
    expect(started, "a touch held and let go on start started a run inside the frame")
    expect(sound == "running", "the first touch in the frame started the sound (%s)" % sound)


CASES = {
    "SecondVisitPlaysOffline": second_visit_offline,
    "NewBuildIsTakenWhole": new_build_taken_whole,
    "ResizeKeepsTheGameUnstretched": resize_unstretched,
    "HiddenPageRunsNoFramesAndNoJump": hidden_page_pauses,
    "ProgressWrittenBeforeClosing": progress_kept_on_close,
    "PlaysInACrossOriginFrameByTouch": iframe_touch,
    "PanelWaitsForItsParts": panel_waits_for_its_parts,
}


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in CASES:
        print(__doc__ + "\ncases: " + ", ".join(CASES))
        return 2
    if not cdp.CHROMIUM:
        print("FAIL: chromium is not installed (tools/install-deps.sh)")
        return 1
    case, native, web_dir, examples, scratch = sys.argv[1:]
    if not os.path.exists(os.path.join(web_dir, "index.html")):
        print("FAIL: %s has no index.html: build the web preset first" % web_dir)
        return 1
    os.makedirs(scratch, exist_ok=True)
    try:
        CASES[case](os.path.abspath(native), os.path.abspath(web_dir), os.path.abspath(examples),
                    os.path.abspath(scratch))
    except cdp.Failure as e:
        print("FAIL: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
