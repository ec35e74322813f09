#!/usr/bin/env node
// Time from navigation to the page's first drawn frame in headless Chromium, driven over its
// DevTools protocol, and what the page downloaded: node bench/web/first_frame.js URL [RUNS].
// Serve the page first (tools/serve-web.sh). Prints one line per run and the median.
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const http = require("http");
let WebSocket;
try { WebSocket = require("ws"); } catch (e) { WebSocket = require("/usr/share/nodejs/ws"); }

const url = process.argv[2] || "http://127.0.0.1:8080/";
const runs = parseInt(process.argv[3] || "5", 10);

function getJson(port, what) {
  return new Promise((resolve, reject) => {
    http.get({ host: "127.0.0.1", port, path: what }, (res) => {
      let body = "";
      res.on("data", (d) => (body += d));
      res.on("end", () => { try { resolve(JSON.parse(body)); } catch (e) { reject(e); } });
    }).on("error", reject);
  });
}

async function once() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lookback-bench-"));
  const browser = spawn("chromium", ["--headless=new", "--no-sandbox", "--disable-gpu",
    "--remote-debugging-port=0", "--user-data-dir=" + profile, "--window-size=405,720",
    "--disk-cache-size=1", "about:blank"], { stdio: ["ignore", "ignore", "pipe"] });
  let port = 0;
  for (let i = 0; i < 100 && !port; i++) {
    await new Promise((r) => setTimeout(r, 100));
    try { port = parseInt(fs.readFileSync(path.join(profile, "DevToolsActivePort"), "utf8"), 10); } catch (e) {}
  }
  const pages = await getJson(port, "/json");
  const ws = new WebSocket(pages.find((p) => p.type === "page").webSocketDebuggerUrl);
  await new Promise((r) => ws.on("open", r));
  let id = 0;
  const pending = new Map();
  let bytes = 0;
  ws.on("message", (m) => {
    const msg = JSON.parse(m);
    if (msg.id && pending.has(msg.id)) { pending.get(msg.id)(msg.result); pending.delete(msg.id); }
    if (msg.method === "Network.loadingFinished") bytes += msg.params.encodedDataLength;
  });
  const send = (method, params = {}) => new Promise((r) => {
    pending.set(++id, r);
    ws.send(JSON.stringify({ id, method, params }));
  });
  await send("Network.enable");
  await send("Network.setCacheDisabled", { cacheDisabled: true });
  const start = Date.now();
  await send("Page.navigate", { url });
  let ms = null;
  while (Date.now() - start < 60000 && ms === null) {
    await new Promise((r) => setTimeout(r, 20));
    const r = await send("Runtime.evaluate", {
      expression: "document.body && document.body.getAttribute('data-first-frame-ms')", returnByValue: true });
    if (r && r.result && r.result.value) ms = parseInt(r.result.value, 10);
  }
  ws.close();
  browser.kill();
  await new Promise((r) => browser.on("exit", r));
  // The browser may still be writing its profile as it exits.
  try { fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch (e) {}
  return { ms, bytes };
}

(async () => {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const { ms, bytes } = await once();
    console.log("run " + (i + 1) + ": first frame " + ms + " ms after the page script started, " +
                (bytes / 1e6).toFixed(2) + " MB downloaded");
    if (ms !== null) times.push(ms);
  }
  times.sort((a, b) => a - b);
  if (times.length) console.log("median: " + times[Math.floor(times.length / 2)] + " ms");
})();
