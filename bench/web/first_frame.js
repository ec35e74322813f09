#!/usr/bin/env node
// The page's start in headless Chromium, driven over its DevTools protocol: for each network
// setting, the time from navigation to the first drawn frame, the bytes fetched before it (as
// they came over the wire), the whole page's bytes and the time until every part has arrived.
//   node bench/web/first_frame.js URL [RUNS]
// Serve the page first (tools/serve-web.sh, which compresses as a host would). Each run has a
// fresh profile, the browser's cache off and its service worker bypassed, on one processor
// core. Prints one line per run and the median of each setting.
"use strict";
const { spawn, spawnSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const url = process.argv[2] || "http://127.0.0.1:8080/";
const runs = parseInt(process.argv[3] || "5", 10);

// A phone's processor is taken as four times slower than this machine's core.
const SETTINGS = [
  { name: "no throttling", network: null, cpu: 1 },
  { name: "9 Mbit/s, 150 ms, cpu x4", network: { down: 9e6, up: 2e6, rtt: 150 }, cpu: 4 },
  { name: "1.6 Mbit/s, 150 ms, cpu x4", network: { down: 1.6e6, up: 0.75e6, rtt: 150 }, cpu: 4 },
];

function chromiumCommand(profile) {
  const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=405,720",
    "--mute-audio", "about:blank"];
  if (process.getuid && process.getuid() === 0) flags.unshift("--no-sandbox");
  const taskset = spawnSync("which", ["taskset"]).status === 0;
  return taskset ? ["taskset", ["-c", "0", "chromium"].concat(flags)] : ["chromium", flags];
}

async function once(setting) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lookback-bench-"));
  const [cmd, args] = chromiumCommand(profile);
  // The protocol goes over descriptors 3 (to the browser) and 4 (from it), one message per
  // NUL-terminated piece.
  const browser = spawn(cmd, args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  let id = 0, start = Date.now();
  let session = null;
  let buffer = "";
  const pending = new Map();
  // Bytes by request; those asked for before the page drew its first frame count as before it.
  const requests = new Map();
  let firstFrameSeen = false;
  // Times in ms since the navigation was sent: the first frame, and the last response finished.
  let firstAt = null, lastFinishAt = null, inFlight = 0;
  const onMessage = (msg) => {
    if (msg.id && pending.has(msg.id)) { pending.get(msg.id)(msg.result); pending.delete(msg.id); }
    if (msg.method === "Network.requestWillBeSent" && !requests.has(msg.params.requestId)) {
      requests.set(msg.params.requestId, { before: !firstFrameSeen, bytes: 0 });
      inFlight++;
    }
    if ((msg.method === "Network.loadingFinished" || msg.method === "Network.loadingFailed") &&
        requests.has(msg.params.requestId)) {
      if (msg.params.encodedDataLength) requests.get(msg.params.requestId).bytes = msg.params.encodedDataLength;
      inFlight--;
      lastFinishAt = Date.now() - start;
    }
    if (msg.method === "Runtime.bindingCalled" && msg.params.name === "lookbackBenchFirstFrame") {
      firstFrameSeen = true;
      firstAt = Date.now() - start;
    }
  };
  browser.stdio[4].on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    let at;
    while ((at = buffer.indexOf("\0")) >= 0) {
      const text = buffer.slice(0, at);
      buffer = buffer.slice(at + 1);
      onMessage(JSON.parse(text));
    }
  });
  const send = (method, params = {}) => new Promise((r) => {
    pending.set(++id, r);
    const msg = { id, method, params };
    if (session) msg.sessionId = session;
    browser.stdio[3].write(JSON.stringify(msg) + "\0");
  });
  const target = (await send("Target.createTarget", { url: "about:blank" })).targetId;
  session = (await send("Target.attachToTarget", { targetId: target, flatten: true })).sessionId;
  await send("Network.enable");
  await send("Runtime.enable");
  await send("Page.enable");
  await send("Network.setCacheDisabled", { cacheDisabled: true });
  await send("Network.setBypassServiceWorker", { bypass: true });
  // The page marks its first frame on <body>; the mark is passed on at once, in order with the
  // network's events.
  await send("Runtime.addBinding", { name: "lookbackBenchFirstFrame" });
  await send("Page.addScriptToEvaluateOnNewDocument", { source: `
    new MutationObserver(function (list, observer) {
      if (document.body && document.body.hasAttribute("data-first-frame-ms")) {
        observer.disconnect();
        lookbackBenchFirstFrame("1");
      }
    }).observe(document, { attributes: true, subtree: true, attributeFilter: ["data-first-frame-ms"] });` });
  if (setting.network)
    await send("Network.emulateNetworkConditions", { offline: false, latency: setting.network.rtt,
      downloadThroughput: setting.network.down / 8, uploadThroughput: setting.network.up / 8 });
  if (setting.cpu > 1) await send("Emulation.setCPUThrottlingRate", { rate: setting.cpu });
  start = Date.now();
  await send("Page.navigate", { url });
  // Everything has arrived once nothing has been in flight for three seconds after the first
  // frame (the page fetches its packs one after the other, without pauses).
  while (Date.now() - start < 240000) {
    await new Promise((r) => setTimeout(r, 100));
    if (firstAt !== null && inFlight <= 0 && Date.now() - start - lastFinishAt > 3000) break;
  }
  const first = firstAt, all = lastFinishAt;
  let beforeBytes = 0;
  let wholeBytes = 0;
  for (const r of requests.values()) {
    if (r.before) beforeBytes += r.bytes;
    wholeBytes += r.bytes;
  }
  browser.kill();
  await new Promise((r) => browser.on("exit", r));
  // The browser may still be writing its profile as it exits.
  try { fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch (e) {}
  return { first, beforeBytes, wholeBytes, all };
}

const median = (xs) => {
  const v = xs.filter((x) => x !== null).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : null;
};
const mb = (b) => (b === null ? "-" : (b / 1e6).toFixed(2) + " MB");
const sec = (ms) => (ms === null ? "-" : (ms / 1000).toFixed(2) + " s");

(async () => {
  const table = [];
  for (const setting of SETTINGS) {
    const got = [];
    for (let i = 0; i < runs; i++) {
      const r = await once(setting);
      got.push(r);
      console.log(setting.name + ", run " + (i + 1) + ": first frame " + sec(r.first) + ", " +
                  mb(r.beforeBytes) + " before it; " + mb(r.wholeBytes) + " in all, all there after " +
                  sec(r.all));
    }
    table.push([setting.name, sec(median(got.map((r) => r.first))), mb(median(got.map((r) => r.beforeBytes))),
                mb(median(got.map((r) => r.wholeBytes))), sec(median(got.map((r) => r.all)))]);
  }
  console.log("\n| network and processor | first frame | fetched before it | whole page | all arrived |");
  console.log("|---|---|---|---|---|");
  for (const row of table) console.log("| " + row.join(" | ") + " |");
})();
