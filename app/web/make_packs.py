#!/usr/bin/env python3
"""Splits the page's resources into what the first frame needs and packs fetched after it.

  make_packs.py RESOURCES OUT

OUT/core/ gets the files the menu is drawn from (the templates, the animations, the fonts and
the pictures of what the first scene shows); the emscripten linker packs that folder into
lookback.data. Every other file goes into one of OUT/packs/*.pack, in the order a run needs
them: the pictures the levels and the scene's hidden objects use, the guard levels, the palace
and the endings with the story collection, then one pack per ending clip. OUT/core/packs.json
(also OUT/packs.json, for the page's script) lists each pack's files with their place in it and
every picture's size, so the game knows a picture's size before its pixels arrive.
"""
import json
import os
import shutil
import struct
import sys
import zlib

# Panels by the pack their pictures go in, in the order a run meets them; a picture goes in
# the first pack that uses it.
RUN_ORDER = [
    ("levels", lambda p: p in ("UIFight", "Gallery") or p.startswith("UIFight_Choice")
        or p.startswith("UIFight_WaiterKing") or p.startswith("UIFight_YellowKing")),
    ("guards", lambda p: p.startswith("UIFight")),
    ("endings", lambda p: True),
]


def strings(value, out):
    if isinstance(value, str):
        out.add(value)
    elif isinstance(value, list):
        for v in value:
            strings(v, out)
    elif isinstance(value, dict):
        for v in value.values():
            strings(v, out)


def smaller_png(data):
    """The same PNG with its pixel data deflated as tightly as zlib can (the drawing and palette
    tools write it quickly rather than small: a quarter of the page's bytes); the pixels, the
    palette and every other chunk stay as they are."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return data
    chunks, idat, at = [], b"", 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IDAT":
            if not idat:
                chunks.append(None)  # where the pixel data goes
            idat += body
        else:
            chunks.append((kind, body))
        at += 12 + length
    try:
        packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9)
        packed = packer.compress(zlib.decompress(idat)) + packer.flush()
    except zlib.error:
        return data
    out = [data[:8]]
    for chunk in chunks:
        kind, body = (b"IDAT", packed) if chunk is None else chunk
        out.append(struct.pack(">I", len(body)) + kind + body +
                   struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    made = b"".join(out)
    return made if len(made) < len(data) else data


def copy_resource(src, dst):
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        f.write(smaller_png(data) if src.endswith(".png") else data)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(path + " is not a PNG")
    return struct.unpack(">II", head[16:24])


class Resources:
    def __init__(self, root):
        self.root = root
        self.art = {f[:-4] for f in os.listdir(os.path.join(root, "art")) if f.endswith(".png")}
        # An included template is a part, or a panel (the menu in the first scene).
        self.parts = {}
        for kind in ("panels", "parts"):
            for f in os.listdir(os.path.join(root, kind)):
                if f.endswith(".json"):
                    self.parts[f[:-5]] = kind

    def load(self, kind, name):
        with open(os.path.join(self.root, kind, name + ".json"), encoding="utf-8") as f:
            return json.load(f)

    def pictures(self, node, shown_only, seen):
        """The pictures a template's node refers to, with its included parts; with shown_only,
        only those of active objects (hidden ones are not drawn at first)."""
        out = set()
        if isinstance(node, list):
            for n in node:
                out |= self.pictures(n, shown_only, seen)
            return out
        if not isinstance(node, dict):
            if isinstance(node, str) and node in self.art:
                out.add(node)
            return out
        if shown_only and node.get("active") is False:
            return out
        part = node.get("part")
        if isinstance(part, str) and part in self.parts and part not in seen:
            out |= self.pictures(self.load(self.parts[part], part).get("root", {}), shown_only,
                                 seen | {part})
        for key, value in node.items():
            if key in ("children", "root"):
                out |= self.pictures(value, shown_only, seen)
            elif key != "part":
                found = set()
                strings(value, found)
                out |= found & self.art
        return out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root, out = sys.argv[1], sys.argv[2]
    res = Resources(root)
    first = set()
    for scene in sorted(os.listdir(os.path.join(root, "scenes"))):
        if scene.endswith(".json"):
            first |= res.pictures(res.load("scenes", scene[:-5]).get("root", {}), True, set())
    panels = sorted(f[:-5] for f in os.listdir(os.path.join(root, "panels")) if f.endswith(".json"))
    packs = {name: set() for name, _ in RUN_ORDER}
    taken = set(first)
    # What the first scene holds hidden, and pictures only animations or code name, come with
    # the levels.
    rest = set()
    for scene in os.listdir(os.path.join(root, "scenes")):
        if scene.endswith(".json"):
            rest |= res.pictures(res.load("scenes", scene[:-5]).get("root", {}), False, set())
    packs["levels"] |= rest - taken
    taken |= rest
    for name, wants in RUN_ORDER:
        for panel in panels:
            if wants(panel):
                pics = res.pictures(res.load("panels", panel).get("root", {}), False, set())
                packs[name] |= pics - taken
                taken |= pics
    packs["levels"] |= res.art - taken

    shutil.rmtree(out, ignore_errors=True)
    core = os.path.join(out, "core")
    skip = ("CMakeFiles", "video")
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if d not in skip or rel_dir != "."]
        for f in filenames:
            rel = os.path.normpath(os.path.join(rel_dir, f))
            if rel_dir == "." or f.endswith((".stamp", ".cmake")) or f == "Makefile":
                continue
            if rel.startswith("art" + os.sep) and f[:-4] not in first:
                continue
            os.makedirs(os.path.join(core, os.path.dirname(rel)), exist_ok=True)
            copy_resource(os.path.join(root, rel), os.path.join(core, rel))

    listed = [(name, sorted("art/%s.png" % p for p in packs[name])) for name, _ in RUN_ORDER]
    video = os.path.join(root, "video")
    clips = sorted((c for c in os.listdir(video) if os.path.isdir(os.path.join(video, c))),
                   key=lambda c: (len(c), c))
    for clip in clips:
        frames = sorted(f for f in os.listdir(os.path.join(video, clip)) if f.endswith(".png"))
        listed.append(("clip-" + clip, ["video/%s/%s" % (clip, f) for f in frames]))

    os.makedirs(os.path.join(out, "packs"))
    manifest = []
    for name, files in listed:
        entries, at = [], 0
        with open(os.path.join(out, "packs", name + ".pack"), "wb") as pack:
            for rel in files:
                with open(os.path.join(root, rel), "rb") as f:
                    data = smaller_png(f.read())
                w, h = png_size(os.path.join(root, rel))
                entries.append({"path": rel, "at": at, "size": len(data), "width": w, "height": h})
                pack.write(data)
                at += len(data)
        manifest.append({"name": name, "url": "packs/%s.pack" % name, "bytes": at,
                         "files": entries})
    text = json.dumps({"packs": manifest}, separators=(",", ":"))
    for path in (os.path.join(core, "packs.json"), os.path.join(out, "packs.json")):
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
    for name, files in listed:
        print("pack %s: %d files, %d bytes" % (name, len(files),
              os.path.getsize(os.path.join(out, "packs", name + ".pack"))))
    print("first frame: %d pictures" % len(first))
    return 0


if __name__ == "__main__":
    sys.exit(main())
