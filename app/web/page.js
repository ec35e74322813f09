// The page around the game: it plays (index.html), or with ?script=ADDRESS runs that scenario
// script headless and puts its trace, base64 of its exact bytes, in <pre id="trace">.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var scriptUrl = params.get("script");
  var canvas = document.getElementById("game");
  var statusBox = document.getElementById("status");
  // What the page says below the game, on a plate of its own; nothing when empty.
  var status = {
    set textContent(text) {
      statusBox.textContent = "";
      if (!text) return;
      var plate = document.createElement("span");
      plate.textContent = text;
      statusBox.appendChild(plate);
    }
  };
  var waitSign = document.getElementById("waiting");

  // The resources after the first frame: packs.json lists the packs in the order a run needs
  // them; each is fetched whole, checked against its listed size and written into the game's
  // files, one after the other. A pack the game waits for (a clip whose replay opened) goes
  // first; a failed fetch is tried again a little later, so a dropped connection only delays.
  var packs = {
    list: null, queue: [], done: {}, busy: false, finished: null, resolve: null,
    fetchAll: function (M) {
      var self = this;
      self.M = M;
      if (!self.finished) {
        self.finished = new Promise(function (r) { self.resolve = r; });
        fetch("packs.json").then(function (r) {
          if (!r.ok) throw new Error("HTTP " + r.status);
          return r.json();
        }).then(function (list) {
          self.list = list.packs;
          self.queue = self.list.slice();
          self.next();
        }).catch(function (e) {
          console.log("lookback: the list of packs cannot be had (" + e + "); the page plays what it has");
          self.resolve();
        });
      }
      return self.finished;
    },
    want: function (path) {
      if (!this.list) return;
      var rel = path.replace(/^\/resources\//, "");
      for (var i = 0; i < this.queue.length; i++) {
        if (this.queue[i].files.some(function (f) { return f.path === rel; })) {
          this.queue.unshift(this.queue.splice(i, 1)[0]);
          return;
        }
      }
    },
    next: function () {
      var self = this;
      if (self.busy) return;
      var pack = self.queue.shift();
      if (!pack) { self.resolve(); return; }
      self.busy = true;
      fetch(pack.url).then(function (r) {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.arrayBuffer();
      }).then(function (buffer) {
        if (buffer.byteLength !== pack.bytes)
          throw new Error(buffer.byteLength + " bytes, not " + pack.bytes);
        self.write(pack, new Uint8Array(buffer));
        self.busy = false;
        self.next();
      }).catch(function (e) {
        console.log("lookback: pack " + pack.name + " failed (" + e + "); trying again");
        self.queue.unshift(pack);
        setTimeout(function () { self.busy = false; self.next(); }, 2000);
      });
    },
    write: function (pack, bytes) {
      var M = this.M;
      pack.files.forEach(function (f) {
        var path = "/resources/" + f.path;
        M.FS.mkdirTree(path.slice(0, path.lastIndexOf("/")));
        M.FS.writeFile(path, bytes.subarray(f.at, f.at + f.size));
      });
      // Told only once the whole pack is written: a clip's frames arrive together.
      pack.files.forEach(function (f) {
        if (M._lb_arrived) M.ccall("lb_arrived", null, ["string"], ["/resources/" + f.path]);
      });
      this.done[pack.name] = true;
      document.body.setAttribute("data-packs", String(Object.keys(this.done).length));
    }
  };

  // Once every file is here the service worker keeps them for the next visit (it reads them
  // from the browser's cache, so nothing is downloaded twice).
  function keepOffline() {
    document.body.setAttribute("data-all-arrived-ms", String(Math.round(performance.now())));
    if (!("serviceWorker" in navigator) || scriptUrl) return;
    navigator.serviceWorker.register("sw.js").then(function (reg) {
      return navigator.serviceWorker.ready;
    }).then(function () {
      document.body.setAttribute("data-offline-ready", "1");
    }).catch(function (e) {
      console.log("lookback: no offline copy (" + e + ")");
    });
  }

  // Progress lives in localStorage when the page plays; a script keeps its keys in the page.
  var scratch = {
    items: {},
    getItem: function (k) { return Object.prototype.hasOwnProperty.call(this.items, k) ? this.items[k] : null; },
    setItem: function (k, v) { this.items[k] = String(v); }
  };
  var storage = scratch;
  if (!scriptUrl) {
    try { localStorage.setItem("lookback:probe", "1"); localStorage.removeItem("lookback:probe"); storage = localStorage; }
    catch (e) { console.log("lookback: the browser's storage is off; progress lasts until the page closes"); }
  }
  // Another tab of the page writing the same storage: the game reads the store again when the
  // count moves (engine/backend/web/prefs/web_prefs.cpp).
  var storageWrites = { count: 0 };
  if (storage !== scratch) {
    window.addEventListener("storage", function (e) {
      if (e.storageArea === localStorage) storageWrites.count++;
    });
  }
  // Progress that is not being kept is said below the game for as long as that lasts: the
  // browser's storage switched off, or full.
  var unsaved = "Progress cannot be saved in this browser now; it lasts until the page closes.";
  function progressKept(kept) {
    if (!kept) status.textContent = unsaved;
    else if (statusBox.textContent === unsaved) status.textContent = "";
  }

  function toBase64(bytes) {
    var out = "", chunk = 0x8000;
    for (var i = 0; i < bytes.length; i += chunk)
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + chunk));
    return btoa(out);
  }

  function finishScript(status, trace, errors) {
    var pre = document.getElementById("trace");
    pre.setAttribute("data-status", String(status));
    pre.setAttribute("data-errors", errors);
    pre.textContent = toBase64(trace);
    document.title = "done";
  }

  function runScript(M) {
    status.textContent = "Running " + scriptUrl;
    fetch(scriptUrl).then(function (r) {
      if (!r.ok) throw new Error("HTTP " + r.status);
      return r.text();
    }).then(function (text) {
      // Folders the script writes into (its screenshots), made in the page's own file system.
      params.getAll("dir").forEach(function (d) { M.FS.mkdirTree(d); });
      var n = M.lengthBytesUTF8(text) + 1, p = M._malloc(n);
      M.stringToUTF8(text, p, n);
      var code = M._lb_run_script(p);
      M._free(p);
      var at = M._lb_trace(), size = M._lb_trace_size();
      var trace = new Uint8Array(M.HEAPU8.subarray(at, at + size));
      finishScript(code, trace, M.UTF8ToString(M._lb_errors()));
      status.textContent = "Ran " + scriptUrl + " (" + code + ")";
    }).catch(function (e) {
      finishScript(2, new Uint8Array(0), String(e));
    });
  }

  function play(M) {
    status.textContent = "";
    if (storage === scratch) progressKept(false);
    var down = false;
    // Touches are mapped through where the frame is shown (it is fitted into the canvas).
    function at(e, kind) {
      var r = canvas.getBoundingClientRect();
      var v = M.lookbackView || {x: 0, y: 0, width: r.width, height: r.height};
      M._lb_pointer((e.clientX - r.left - v.x) / v.width, (e.clientY - r.top - v.y) / v.height, kind);
    }
    // One pointer is the finger: the first that goes down, until it lets go.
    var primary = null;
    canvas.addEventListener("pointerdown", function (e) {
      if (primary !== null || (e.pointerType === "mouse" && e.button !== 0)) return;
      primary = e.pointerId;
      canvas.setPointerCapture(e.pointerId);
      at(e, 1); down = true; e.preventDefault();
    });
    canvas.addEventListener("pointermove", function (e) {
      if (primary === null || e.pointerId === primary) at(e, 0);
    });
    function up(e) {
      if (e.pointerId !== primary) return;
      primary = null;
      if (down) { at(e, 2); down = false; }
    }
    canvas.addEventListener("pointerup", up);
    canvas.addEventListener("pointercancel", up);
    canvas.addEventListener("contextmenu", function (e) { e.preventDefault(); });
    window.addEventListener("keydown", function (e) {
      if (e.repeat) return;
      if (e.key === "Escape") { M._lb_back(); e.preventDefault(); }
    });
    // The browser's back gesture is the back key: an entry of our own takes it and comes back.
    history.pushState({lookback: true}, "");
    window.addEventListener("popstate", function () {
      M._lb_back();
      history.pushState({lookback: true}, "");
    });
    // Quitting from the menu closes the game as on the desktop; a touch starts it again.
    M.onGameClosed = function () {
      status.textContent = "The game is closed. Tap to play again.";
      var again = function () {
        canvas.removeEventListener("pointerup", again);
        status.textContent = "";
        M._lb_play();
      };
      canvas.addEventListener("pointerup", again);
    };
    keepStore(M);
    M._lb_play();
    soundToggle(M);
  }

  // All sound off and on, with M or a small button of the page's own in the top right corner,
  // remembered by the browser as the desktop remembers it.
  function soundToggle(M) {
    var key = "lookback:sound";
    var muted = storage.getItem(key) === "off";
    var button = document.createElement("button");
    button.id = "sound";
    button.type = "button";
    button.style.cssText = "position:fixed;top:10px;right:10px;z-index:2;padding:6px 10px;" +
      "border:0;border-radius:8px;background:rgba(46,28,20,0.8);color:#f6d28c;font:14px sans-serif;";
    function set(off) {
      muted = off;
      M._lb_set_muted(off ? 1 : 0);
      storage.setItem(key, off ? "off" : "on");
      button.textContent = off ? "Sound off" : "Sound on";
      button.setAttribute("aria-pressed", off ? "true" : "false");
    }
    button.addEventListener("click", function (e) { set(!muted); e.preventDefault(); });
    button.addEventListener("pointerdown", function (e) { e.stopPropagation(); });
    window.addEventListener("keydown", function (e) {
      if (!e.repeat && (e.key === "m" || e.key === "M")) set(!muted);
    });
    document.body.appendChild(button);
    set(muted);
  }

  // The store is written whenever the page may be about to go: hidden (a switch of app, the
  // screen off, a tab closed) and pagehide, the last moments a page surely runs.
  function keepStore(M) {
    document.addEventListener("visibilitychange", function () {
      if (document.hidden) M._lb_commit();
    });
    window.addEventListener("pagehide", function () { M._lb_commit(); });
  }

  // In a page of another origin's frame the game takes the whole of every touch: the parent
  // page neither scrolls nor zooms while a finger is held on the game.
  ["touchstart", "touchmove"].forEach(function (kind) {
    document.addEventListener(kind, function (e) { if (e.cancelable) e.preventDefault(); },
                              {passive: false});
  });

  window.Module = {
    canvas: canvas,
    lookbackStorage: storage,
    lookbackStorageWrites: storageWrites,
    onProgressKept: progressKept,
    locateFile: function (path) { return path; },
    print: function (t) { console.log(t); },
    printErr: function (t) { console.warn(t); },
    // Times the page marks are from the navigation on.
    onFirstFrame: function (t) {
      var ms = Math.round(t);
      document.body.setAttribute("data-first-frame-ms", String(ms));
      console.log("lookback: first frame after " + ms + " ms");
      packs.fetchAll(window.Module).then(keepOffline);
    },
    onWantFile: function (path) { packs.want(path); },
    onWaiting: function (waiting) { waitSign.hidden = !waiting; },
    onRuntimeInitialized: function () {
      // A script runs to its end at once: it needs every file before it starts.
      if (scriptUrl) packs.fetchAll(window.Module).then(function () { runScript(window.Module); });
      else play(window.Module);
    }
  };
})();
