#!/usr/bin/env node
// The playing page's progress in the browser's storage. Run: node tests/web/storage_check.js
// tabs|full WEB_DIR. Exit status 0 when everything holds.
//   tabs: two tabs of the page on one browser profile, played in turn as a person switches
//         between them: neither may lose what the other saved, and each goes on from what the
//         other stored.
//   full: the storage filled up by something else: the page says below the game that progress
//         is not kept, keeps the change, and saves it once there is room again.
//
// The tabs are driven over Chromium's DevTools protocol (on a pipe: messages ended by a NUL)
// with real clicks on the canvas: the hero choice's arrow and confirm buttons write "ChoiceHero"
// and "finalHero".
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");

const scenario = process.argv[2];
const webDir = path.resolve(process.argv[3] || "build/web");
const storeKey = "lookback:/lookback/prefs.sqlite";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function serve(dir) {
  const types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
  const server = http.createServer((req, res) => {
    const file = path.join(dir, path.normalize(decodeURIComponent(req.url.split("?")[0])));
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((r) => server.listen(0, "127.0.0.1", () => r(server)));
}

// The browser's DevTools connection: commands to the browser, or to a tab's session.
function devtools(browser) {
  const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
  let id = 0, buffer = "";
  const pending = new Map();
  fromBrowser.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    let end;
    while ((end = buffer.indexOf("\0")) >= 0) {
      const msg = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (msg.id && pending.has(msg.id)) { pending.get(msg.id)(msg); pending.delete(msg.id); }
    }
  });
  return (method, params = {}, sessionId) => new Promise((r) => {
    pending.set(++id, r);
    toBrowser.write(JSON.stringify(sessionId ? { id, method, params, sessionId } : { id, method, params }) + "\0");
  });
}

// A new tab at `url`.
async function tab(command, url) {
  const { targetId } = (await command("Target.createTarget", { url: "about:blank" })).result;
  const { sessionId } = (await command("Target.attachToTarget", { targetId, flatten: true })).result;
  const send = (method, params = {}) => command(method, params, sessionId);
  const evaluate = async (expression) =>
    (await send("Runtime.evaluate", { expression, returnByValue: true })).result.result.value;
  await send("Page.navigate", { url });
  return {
    send, evaluate,
    async front() { await send("Page.bringToFront"); },
    async firstFrame() {
      for (let i = 0; i < 600; i++) {
        if (await evaluate("document.body && document.body.getAttribute('data-first-frame-ms')"))
          return true;
        await sleep(50);
      }
      return false;
    },
    // A click at a point of the 720 x 1280 design, given from its centre (y up).
    async click(x, y) {
      const r = await evaluate("JSON.stringify(document.getElementById('game').getBoundingClientRect())");
      const box = JSON.parse(r);
      const scale = Math.min(box.width / 720, box.height / 1280);
      const at = { x: box.left + box.width / 2 + x * scale, y: box.top + box.height / 2 - y * scale };
      for (const type of ["mousePressed", "mouseReleased"]) {
        await send("Input.dispatchMouseEvent",
          { type, x: at.x, y: at.y, button: "left", buttons: type === "mousePressed" ? 1 : 0, clickCount: 1 });
        await sleep(100);  // a frame or more in between, as a finger makes
      }
    },
    async status() {
      return await evaluate("document.getElementById('status').textContent");
    },
    async stored() {
      const text = await evaluate("localStorage.getItem(" + JSON.stringify(storeKey) + ")");
      const values = {};
      if (!text) return values;
      for (const [k, v] of Object.entries(JSON.parse(text).values)) values[k] = Object.values(v)[0];
      return values;
    },
  };
}

const heroButton = [-250, -462], arrowRight = [246, -5], confirm = [0, -343];

// What the tab's storage holds once `done` says the awaited commit has come (the store commits
// about once a second), or after some seconds without it.
async function storedWhen(t, done) {
  let values = {};
  for (let i = 0; i < 80; i++) {
    values = await t.stored();
    if (done(values)) break;
    await sleep(100);
  }
  return values;
}

// Tab B and tab A change the hero choice in turn.
async function twoTabs(command, url, check) {
  const a = await tab(command, url);
  if (!(await a.firstFrame())) throw new Error("tab A drew no frame");
  let s = await storedWhen(a, (v) => v.ChoiceHero !== undefined);
  check("a fresh start stores the first hero", s.ChoiceHero, 1);

  const b = await tab(command, url);
  await b.front();
  if (!(await b.firstFrame())) throw new Error("tab B drew no frame");
  await sleep(500);
  // Tab B chooses the next hero and confirms him.
  await b.click(...heroButton);
  await sleep(1000);
  await b.click(...arrowRight);
  await b.click(...confirm);
  s = await storedWhen(b, (v) => v.finalHero === 2 && v.ChoiceHero === 2);
  check("tab B stores its choice", s.ChoiceHero, 2);
  check("tab B stores its confirmed hero", s.finalHero, 2);

  // Back in tab A, one more step right: from the hero tab B chose, and B's confirmed hero kept.
  await a.front();
  await sleep(600);
  await a.click(...heroButton);
  await sleep(1000);
  await a.click(...arrowRight);
  s = await storedWhen(a, (v) => v.ChoiceHero !== 2);
  check("tab A steps on from tab B's choice", s.ChoiceHero, 3);
  check("tab A's commit keeps tab B's confirmed hero", s.finalHero, 2);
  check("tab A's commit keeps the lives", s.HeartNum, 15);

  // Tab B confirms again: the hero tab A moved to.
  await b.front();
  await sleep(600);
  await b.click(...confirm);
  s = await storedWhen(b, (v) => v.finalHero !== 2);
  check("tab B confirms the hero tab A chose", s.finalHero, 3);
  check("tab B's commit keeps tab A's choice", s.ChoiceHero, 3);
}

// The storage is filled up by another page of the same site as the game starts, before the
// menu's first changes (the lives, the hero) are committed.
async function fullStorage(command, url, check) {
  const t = await tab(command, url);
  if (!(await t.firstFrame())) throw new Error("the page drew no frame");
  const filled = await t.evaluate(`(() => {
    let n = 0;
    for (let size = 1 << 20; size >= 1; size >>= 1) {
      for (;;) {
        try { localStorage.setItem("other" + n, "x".repeat(size)); n++; } catch (e) { break; }
      }
    }
    return n;
  })()`);
  check("the storage is full", filled > 0, true);
  let said = "";
  for (let i = 0; i < 60 && !said.includes("cannot be saved"); i++) {
    await sleep(100);
    said = await t.status();
  }
  check("the page says progress is not kept", said.includes("cannot be saved"), true);
  check("nothing is stored meanwhile", (await t.stored()).HeartNum, undefined);
  await t.evaluate(`(() => {
    for (const k of Object.keys(localStorage)) if (k.startsWith("other")) localStorage.removeItem(k);
  })()`);
  const s = await storedWhen(t, (v) => v.HeartNum !== undefined);
  check("the lives are saved once there is room", s.HeartNum, 15);
  check("the hero is saved once there is room", s.ChoiceHero, 1);
  await sleep(200);
  check("the page stops saying so", (await t.status()).includes("cannot be saved"), false);
}

async function main() {
  if (scenario !== "tabs" && scenario !== "full") {
    console.log("usage: storage_check.js tabs|full WEB_DIR");
    return 2;
  }
  if (!fs.existsSync(path.join(webDir, "index.html"))) {
    console.log("FAIL: " + webDir + " has no index.html: build the web preset first");
    return 1;
  }
  const server = await serve(webDir);
  const url = "http://127.0.0.1:" + server.address().port + "/index.html";
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lookback-tabs-"));
  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--mute-audio", "--remote-debugging-pipe", "--user-data-dir=" + profile,
    "--window-size=405,720", "about:blank"];
  if (process.getuid && process.getuid() === 0) flags.unshift("--no-sandbox");
  const browser = spawn("chromium", flags, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const command = devtools(browser);
  const failures = [];
  const check = (what, got, want) => {
    const ok = got === want;
    console.log((ok ? "ok   " : "FAIL ") + what + ": " + got + (ok ? "" : " (want " + want + ")"));
    if (!ok) failures.push(what);
  };
  try {
    await (scenario === "tabs" ? twoTabs : fullStorage)(command, url, check);
  } catch (e) {
    console.log("FAIL: " + e.message);
    failures.push(e.message);
  } finally {
    browser.kill("SIGKILL");
    server.close();
    await sleep(200);
    fs.rmSync(profile, { recursive: true, force: true });
  }
  return failures.length ? 1 : 0;
}

main().then((code) => process.exit(code));
