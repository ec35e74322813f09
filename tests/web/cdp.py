"""Headless Chromium driven over its DevTools protocol through a pipe (no sockets, no
packages): tabs, page scripts, screenshots, the network and the window's size."""
import base64
import json
import os
import shutil
import subprocess
import tempfile
import time

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


def chromium_flags(profile):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--disable-extensions", "--mute-audio", "--hide-scrollbars",
             "--disable-dev-shm-usage", "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    return flags


class Failure(Exception):
    pass


class Browser:
    """One Chromium with a profile of its own (kept across tabs, so a second visit is one)."""

    def __init__(self, profile=None):
        self.scratch = None
        if profile is None:
            self.scratch = tempfile.mkdtemp(prefix="lookback-browser-")
            profile = self.scratch
        to_browser, self.write_fd = os.pipe()
        self.read_fd, from_browser = os.pipe()

        def pipes():
            # Chromium reads commands from descriptor 3 and writes to 4: moved out of the way
            # first, so that neither end lands on the other's number.
            a, b = os.dup(to_browser), os.dup(from_browser)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen(
            [CHROMIUM, "--remote-debugging-pipe"] + chromium_flags(profile) + ["about:blank"],
            pass_fds=(3, 4), preexec_fn=pipes, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The child has its ends now; the pipes' pairs must not reach it again.
        os.close(to_browser)
        os.close(from_browser)
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        os.close(self.write_fd)
        os.close(self.read_fd)
        if self.scratch:
            shutil.rmtree(self.scratch, ignore_errors=True)

    def _read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.read_fd, 1 << 20)
            if not chunk:
                raise Failure("Chromium closed its pipe")
            self.buffer += chunk
        msg, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.write_fd, json.dumps(msg).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            if "method" in reply:
                self.events.append(reply)

    def tab(self, url="about:blank", width=405, height=720, scale=1):
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        tab = Tab(self, target, session)
        tab.size(width, height, scale)
        if url != "about:blank":
            tab.go(url)
        return tab


class Tab:
    def __init__(self, browser, target, session):
        self.browser, self.target, self.session = browser, target, session
        self.call("Page.enable")
        self.call("Runtime.enable")

    def call(self, method, params=None):
        return self.browser.call(method, params, self.session)

    def size(self, width, height, scale=1):
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": True})

    def go(self, url):
        self.call("Page.navigate", {"url": url})

    def eval(self, expression, context=None):
        params = {"expression": expression, "returnByValue": True, "awaitPromise": True}
        if context is not None:
            params["contextId"] = context
        r = self.call("Runtime.evaluate", params)
        if "exceptionDetails" in r:
            raise Failure("page script failed: %s (%s)" % (
                r["exceptionDetails"].get("exception", {}).get("description"), expression[:200]))
        return r.get("result", {}).get("value")

    def wait(self, expression, timeout=30, what=None, context=None):
        """Waits until the page script's value is true-ish and returns it."""
        end = time.time() + timeout
        while time.time() < end:
            try:
                value = self.eval(expression, context)
            except Failure:
                value = None
            if value:
                return value
            time.sleep(0.05)
        raise Failure("waited %d s for %s" % (timeout, what or expression))

    def first_frame(self, timeout=30):
        return int(self.wait("document.body && document.body.getAttribute('data-first-frame-ms')",
                             timeout, "the first frame"))

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))
        return path

    def close(self):
        self.browser.call("Target.closeTarget", {"targetId": self.target})
