#!/usr/bin/env python3
"""Draws a cut-out rig in the poses of an animation clip at given times, side by side, to check
that a clip moves the parts plausibly.

    tools/rig_preview.py RIG CLIP TIME [TIME ...] [-o sheet.png] [--child NAME=RIG] [--age N]

RIG is a rig of resources/art/rigs.json, CLIP a file resources/anim/CLIP.clip.json. The part pictures
are drawn to PNG with rsvg-convert into a cache folder, placed at their rig positions, turned about
their pivots as the clip says, and the sheet is drawn to PNG. --child adds another rig as a child of
the figure root (hidden until a clip's "active" track shows it), e.g. LookBack=king_lookback.
--age N shows the first N aging overlays and the white hair at the strength the game gives them.
Only the Python standard library and rsvg-convert are used.
"""
import argparse
import glob
import json
import math
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CELL_W, CELL_H, GROUND = 420, 560, 500


def fail(msg):
    sys.stderr.write('rig_preview: %s\n' % msg)
    sys.exit(1)


def load_json(path, what):
    try:
        with open(path, encoding='utf-8') as f:
            return json.load(f)
    except OSError as e:
        fail('cannot read %s %s: %s' % (what, path, e.strerror))
    except json.JSONDecodeError as e:
        fail('%s %s is not valid JSON: %s' % (what, path, e))


def find_svg(art, name):
    hits = glob.glob(os.path.join(art, '**', name + '.svg'), recursive=True)
    if not hits:
        fail('no picture named %s under %s' % (name, art))
    return hits[0]


def png_of(art, cache, name):
    png = os.path.join(cache, name + '.png')
    svg = find_svg(art, name)
    if not os.path.exists(png) or os.path.getmtime(png) < os.path.getmtime(svg):
        subprocess.run(['rsvg-convert', '--format=png', '-o', png, svg], check=True)
    return png


def sample(keys, t):
    """Value of a track at time t: linear between numeric keys, stepped for the others."""
    if not keys:
        return None
    if t <= keys[0][0]:
        return keys[0][1]
    for (t0, v0), (t1, v1) in zip(keys, keys[1:]):
        if t0 <= t < t1:
            if isinstance(v0, bool) or isinstance(v0, str):
                return v0
            f = (t - t0) / (t1 - t0) if t1 > t0 else 1.0
            if isinstance(v0, list):
                return [a + (b - a) * f for a, b in zip(v0, v1)]
            return v0 + (v1 - v0) * f
    return keys[-1][1]


class Node:
    def __init__(self, name, pos=(0, 0), part=None):
        self.name = name
        self.pos = [pos[0], pos[1], 0]
        self.rot = 0.0
        self.scale = [1, 1, 1]
        self.alpha = 1.0 if part is None else float(part.get('alpha', 1.0))
        self.active = True
        self.part = part
        self.picture = part['picture'] if part else None
        self.children = []

    def find(self, path):
        node = self
        for step in [s for s in path.split('/') if s]:
            node = next((c for c in node.children if c.name == step), None)
            if node is None:
                return None
        return node


def build_rig(rigs, rig_name, root_name):
    if rig_name not in rigs:
        fail('no rig named %s (have: %s)' % (rig_name, ', '.join(sorted(rigs))))
    top = Node(root_name)
    pose = Node('Pose')
    top.children.append(pose)
    for part in rigs[rig_name].get('parts', []):
        for key in ('name', 'picture', 'size', 'pivot', 'at'):
            if key not in part:
                fail('a part of rig %s has no "%s"' % (rig_name, key))
        pose.children.append(Node(part['name'], part['at'], part))
    return top


def apply_clip(root, clip, t):
    length = float(clip.get('length', 0))
    if clip.get('loop') and length > 0:
        t = math.fmod(t, length)
    for track in clip.get('tracks', []):
        node = root.find(track.get('path', ''))
        if node is None:
            continue
        v = sample(track.get('keys', []), t)
        prop = track.get('property')
        if v is None:
            continue
        if prop == 'pos':
            node.pos = list(v)
        elif prop == 'rot':
            node.rot = float(v)
        elif prop == 'scale':
            node.scale = list(v)
        elif prop == 'alpha':
            node.alpha = float(v)
        elif prop == 'color':
            node.alpha = float(v[3])
        elif prop == 'active':
            node.active = bool(v)
        elif prop == 'picture' and node.part:
            node.picture = v


def draw(node, art, cache, out):
    if not node.active:
        return
    out.append('<g transform="translate(%.2f %.2f) rotate(%.2f) scale(%.4f %.4f)" opacity="%.3f">' % (
        node.pos[0], -node.pos[1], -node.rot, node.scale[0], node.scale[1], node.alpha))
    if node.part and node.alpha > 0:
        w, h = node.part['size']
        px, py = node.part['pivot']
        out.append('<image x="%.2f" y="%.2f" width="%d" height="%d" xlink:href="%s"/>' % (
            -px * w, -(1 - py) * h, w, h, png_of(art, cache, node.picture)))
    for c in node.children:
        draw(c, art, cache, out)
    out.append('</g>')


def main():
    ap = argparse.ArgumentParser(description='preview a rig in the poses of a clip')
    ap.add_argument('rig')
    ap.add_argument('clip')
    ap.add_argument('times', nargs='+', type=float)
    ap.add_argument('-o', '--out', default='rig_preview.png')
    ap.add_argument('--art', default=os.path.join(ROOT, 'resources', 'art'))
    ap.add_argument('--anim', default=os.path.join(ROOT, 'resources', 'anim'))
    ap.add_argument('--child', action='append', default=[], help='NAME=RIG, hidden at the start')
    ap.add_argument('--age', type=int, default=0, help='show aging overlays 1..N')
    a = ap.parse_args()

    rigs = load_json(os.path.join(a.art, 'rigs.json'), 'rig file')
    clip_path = a.clip if a.clip.endswith('.json') else os.path.join(a.anim, a.clip + '.clip.json')
    clip = load_json(clip_path, 'clip')
    cache = os.path.join(tempfile.gettempdir(), 'rig_preview_cache')
    os.makedirs(cache, exist_ok=True)

    cells = []
    for t in a.times:
        root = build_rig(rigs, a.rig, '')
        for pair in a.child:
            name, _, rig = pair.partition('=')
            child = build_rig(rigs, rig, name)
            child.active = False
            root.children.append(child)
        if a.age > 0:
            strength = min(1.0, 0.1 * a.age + (0.1 if a.age >= 9 else 0))
            for holder in [root] + root.children:
                for part in holder.find('Pose').children if holder.find('Pose') else []:
                    if part.name.startswith('Age') and part.name[3:].isdigit() and int(part.name[3:]) <= a.age:
                        part.alpha = 1.0
                    elif part.name in ('Hair', 'Eyebrow'):
                        part.alpha = strength
        apply_clip(root, clip, t)
        out = []
        draw(root, a.art, cache, out)
        cells.append((t, out))

    W, H = CELL_W * len(cells), CELL_H
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
           'width="%d" height="%d" viewBox="0 0 %d %d">' % (W, H, W, H),
           '<rect width="%d" height="%d" fill="#9ed3e6"/>' % (W, H)]
    for i, (t, out) in enumerate(cells):
        x = i * CELL_W
        svg.append('<rect x="%d" y="%d" width="%d" height="%d" fill="#8c8a86"/>' % (x, GROUND, CELL_W, H - GROUND))
        svg.append('<line x1="%d" y1="0" x2="%d" y2="%d" stroke="#5a5652" stroke-width="2"/>' % (x, x, H))
        # a tick per cell marks the time: one short bar per tenth of a second
        for k in range(int(round(t * 10))):
            svg.append('<rect x="%d" y="%d" width="4" height="14" fill="#2a1b12"/>' % (x + 10 + k * 7, GROUND + 20))
        svg.append('<g transform="translate(%d %d)">' % (x + CELL_W // 2, GROUND))
        svg.extend(out)
        svg.append('</g>')
    svg.append('</svg>')
    sheet = os.path.join(cache, 'sheet.svg')
    with open(sheet, 'w', encoding='utf-8') as f:
        f.write('\n'.join(svg))
    subprocess.run(['rsvg-convert', '--format=png', '-o', a.out, sheet], check=True)
    print(a.out)


if __name__ == '__main__':
    main()
