#!/usr/bin/env python3
"""Cuts the fonts of the web page down to the characters the game can show.

Every character outside ASCII that appears in the game's texts (resources, and the game's and
engine's own sources, where a few lines are written in code) is kept in the Chinese font; the
Latin fonts keep ASCII and Latin-1. Usage:
  make_web_fonts.py OUT_DIR SOURCE_DIR
"""
import os
import subprocess
import sys

TEXT_SUFFIXES = (".json", ".cpp", ".h", ".txt")
LATIN = "U+0020-007E,U+00A0-00FF,U+2013-2014,U+2018-201D,U+2026,U+00D7"


def used_characters(source):
    chars = set()
    for top in ("resources", "game", "engine", "app"):
        for root, _, files in os.walk(os.path.join(source, top)):
            for name in files:
                if not name.endswith(TEXT_SUFFIXES):
                    continue
                with open(os.path.join(root, name), encoding="utf-8", errors="ignore") as f:
                    chars.update(c for c in f.read() if ord(c) > 0x7E)
    return chars


def subset(font, out, unicodes=None, text_file=None, number=0):
    cmd = [sys.executable, "-m", "fontTools.subset", font, "--output-file=" + out,
           "--font-number=%d" % number, "--no-hinting", "--legacy-kern",
           "--drop-tables+=DSIG,GSUB,GPOS,GDEF"]
    if unicodes:
        cmd.append("--unicodes=" + unicodes)
    if text_file:
        cmd.append("--text-file=" + text_file)
    subprocess.run(cmd, check=True)


def main():
    out_dir, source = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    chars = used_characters(source)
    text_file = os.path.join(out_dir, "cjk-characters.txt")
    with open(text_file, "w", encoding="utf-8") as f:
        f.write("".join(sorted(chars)) + "".join(chr(c) for c in range(0x20, 0x7F)))
    subset("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", os.path.join(out_dir, "cjk.ttf"),
           text_file=text_file)
    subset("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", os.path.join(out_dir, "latin.ttf"),
           unicodes=LATIN)
    subset("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
           os.path.join(out_dir, "latin-bold.ttf"), unicodes=LATIN)
    os.remove(text_file)


if __name__ == "__main__":
    main()
