#!/usr/bin/env python3
"""Finishes the page in the build folder after the link.

  finish_page.py SOURCE_DIR WEB_DIR PACK_STAGE

Copies the page's own files (index.html, page.js, the manifest, the icons drawn from
icons/icon.svg) and the packs made by make_packs.py into WEB_DIR, writes the service worker
with the build's file list and a version that is a digest of all of them, and stores a gzip
copy (NAME.gz) of each file that compresses, which tools/serve-web.sh serves as a host would.
"""
import gzip
import hashlib
import json
import os
import shutil
import subprocess
import sys

ICONS = [("icon-192.png", 192, 0), ("icon-512.png", 512, 0), ("icon-maskable-512.png", 512, 1)]


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    src, web, stage = sys.argv[1:4]
    for f in ("index.html", "page.js", "manifest.webmanifest"):
        shutil.copyfile(os.path.join(src, f), os.path.join(web, f))
    os.makedirs(os.path.join(web, "icons"), exist_ok=True)
    svg = os.path.join(src, "icons", "icon.svg")
    for name, size, _ in ICONS:
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o",
                        os.path.join(web, "icons", name), svg], check=True)
    shutil.rmtree(os.path.join(web, "packs"), ignore_errors=True)
    shutil.copytree(os.path.join(stage, "packs"), os.path.join(web, "packs"))
    shutil.copyfile(os.path.join(stage, "packs.json"), os.path.join(web, "packs.json"))

    with open(os.path.join(stage, "packs.json"), encoding="utf-8") as f:
        packs = [p["url"] for p in json.load(f)["packs"]]
    files = ["index.html", "page.js", "lookback.js", "lookback.wasm", "lookback.data",
             "packs.json", "manifest.webmanifest"] + ["icons/" + n for n, _, _ in ICONS] + packs
    digest = hashlib.sha256()
    for name in files:
        digest.update(name.encode() + b"\0")
        with open(os.path.join(web, name), "rb") as f:
            digest.update(f.read())
    build = digest.hexdigest()[:16]
    with open(os.path.join(src, "sw.js"), encoding="utf-8") as f:
        worker = f.read().replace("@BUILD@", build).replace("@FILES@", json.dumps(files))
    with open(os.path.join(web, "sw.js"), "w", encoding="utf-8") as f:
        f.write(worker)
    with open(os.path.join(web, "build.txt"), "w", encoding="utf-8") as f:
        f.write(build + "\n")

    plain = total = 0
    for name in files + ["sw.js"]:
        path = os.path.join(web, name)
        with open(path, "rb") as f:
            data = f.read()
        packed = gzip.compress(data, 9, mtime=0)
        plain += len(data)
        if len(packed) < len(data) * 0.99:
            with open(path + ".gz", "wb") as f:
                f.write(packed)
            total += len(packed)
        else:
            if os.path.exists(path + ".gz"):
                os.remove(path + ".gz")
            total += len(data)
    print("page %s: %d files, %d bytes, %d as served" % (build, len(files) + 1, plain, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
