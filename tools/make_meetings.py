#!/usr/bin/env python3
"""Writes the five visitor panels of the good-waiter level (resources/panels/), the visitors'
controller and clips and their drink scenes (resources/anim/). The panels share everything but
the visitor, so they are written from one description here instead of being kept in step by
hand. Each panel stands on the shared guard stage (parts/GuardStage.json)."""
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent.parent
PANELS = ROOT / "resources" / "panels"
ANIM = ROOT / "resources" / "anim"

# name, rig, caught picture, drink controller, old drink state (None: the visitor has none),
# whether the king's door sensor goes on (only the meetings whose panels the corridor's first
# door removes), the wine picture and its place, and the visitor's label.
VISITORS = [
    {"panel": "UIFight_GoodWaiter", "rig": "rig_goodwaiter", "caught": "goodwaiter_caught",
     "arm": "goodwaiter_arm", "drink": "meeting_drink_goodwaiter", "old": None, "door": False,
     "wine": ("drink_sparkle", [186, 10], [56, 56])},
    {"panel": "UIFight_Princess", "rig": "rig_princess", "caught": "princess_caught",
     "arm": "princess_arm", "drink": "meeting_drink_princess", "old": "princessEndOld", "door": True,
     "wine": ("drink_glow", [160, 0], [124, 124])},
    {"panel": "UIFight_ Minister", "rig": "rig_minister", "caught": "minister_caught",
     "arm": "minister_arm", "drink": "meeting_drink_minister", "old": "ministerEndOld", "door": True,
     "wine": ("drink_glow", [160, 0], [124, 124])},
    {"panel": "UIFight_YellowWaiter", "rig": "rig_yellowwaiter", "caught": "yellowwaiter_caught",
     "arm": "yellowwaiter_arm", "drink": "meeting_drink_yellowwaiter", "old": "yellowWaiterOldEnd",
     "door": True, "wine": ("drink_sparkle", [186, 10], [56, 56])},
    {"panel": "UIFight_Freak", "rig": "rig_freak", "caught": "hero5_caught", "arm": "freak_arm_mug",
     "drink": "meeting_drink_freak", "old": None, "door": False,
     "wine": ("drink_glow", [160, 0], [124, 124])},
]

ARMS = {"goodwaiter_arm": ([120, 154], [0.3667, 0.7792]), "princess_arm": ([120, 154], [0.3667, 0.7792]),
        "minister_arm": ([120, 154], [0.3667, 0.7792]), "yellowwaiter_arm": ([120, 154], [0.3667, 0.7792]),
        "freak_arm_mug": ([82, 154], [0.2927, 0.7792])}

DRINK_LENGTH = 4.0
# The minister's gauge fades only in the last fifth of his scene, so his toast lasts longer and
# the gauge is gone by the time the king walks on.
MINISTER_DRINK_LENGTH = 7.0


# The street's figures are staged larger than they are drawn and higher on the screen, so that
# the action sits in the middle of every screen shape: a figure keeps its x, grows by STAGE_SCALE
# about its feet, and a height y on the stage is drawn at STAGE_SCALE * y + STAGE_LIFT (the
# pavement's ground line, y -260 in the street picture, comes to -230). parts/GuardStage.json and
# the street part are staged the same way.
STAGE_SCALE = 1.3
STAGE_LIFT = 108


def staged(pos):
    """A stage position (x, y[, z]) as it is drawn: same x, the height scaled and lifted."""
    y = STAGE_SCALE * pos[1] + STAGE_LIFT
    return [pos[0], int(y) if y == int(y) else round(y, 1)] + list(pos[2:])


def write(path, data):
    path.write_text(json.dumps(data, indent=1, ensure_ascii=False) + "\n")


def track(path, prop, keys):
    return {"path": path, "property": prop, "keys": keys}


def visitor_clips():
    """The visitor's own moves: offering the drink (the attack: one unhurried play of four
    seconds), and backing away with a bow after the drink (the walk-off of the meetings)."""
    offer = {
        "comment": "The visitor offers his drink: he leans in and nods while the arm piece comes forward. The attack is complete when this has played once.",
        "length": 4.0, "loop": False,
        "tracks": [
            track("Pose/LegBack", "rot", [[0.0, 0], [0.6, -8], [4.0, -8]]),
            track("Pose/LegFront", "rot", [[0.0, 0], [0.6, 10], [4.0, 10]]),
            track("Pose", "pos", [[0.0, [0, 0, 0]], [0.6, [4, -3, 0]], [4.0, [8, -3, 0]]]),
            track("Pose", "rot", [[0.0, 0], [1.0, -4], [2.5, -6], [4.0, -5]]),
            track("Pose", "scale", [[0.0, [1, 1, 1]]]),
            track("Pose/Body", "scale", [[0.0, [1, 1, 1]]]),
            track("Pose/Head", "rot", [[0.0, 0], [0.8, -6], [1.3, 2], [2.2, -6], [2.7, 2], [3.5, -4], [4.0, 0]]),
        ],
    }
    back_off = {
        "comment": "The visitor backs away from the king, still facing him, with a small bow.",
        "length": 1.0, "loop": True,
        "tracks": [
            track("Pose", "scale", [[0.0, [1, 1, 1]]]),
            track("Pose/LegBack", "rot", [[0.0, -16], [0.5, 16], [1.0, -16]]),
            track("Pose/LegFront", "rot", [[0.0, 16], [0.5, -16], [1.0, 16]]),
            track("Pose", "pos", [[0.0, [0, -5, 0]], [0.25, [0, 1, 0]], [0.5, [0, -5, 0]], [0.75, [0, 1, 0]], [1.0, [0, -5, 0]]]),
            track("Pose", "rot", [[0.0, -5]]),
            track("Pose/Head", "rot", [[0.0, -6], [0.5, -2], [1.0, -6]]),
            track("Pose/Arm", "rot", [[0.0, 6], [0.5, -6], [1.0, 6]]),
        ],
    }
    write(ANIM / "meeting_offer.clip.json", offer)
    write(ANIM / "meeting_back_off.clip.json", back_off)


def visitor_controller():
    states = [("Idle", "fight_killer_idle"), ("KillerWalk", "fight_killer_walk"),
              ("killerAttack", "meeting_offer"), ("Caught", "fight_killer_caught"),
              ("KillerWalkBack", "meeting_back_off"), ("KillerWalkOff", "figure_walk_back")]
    ctl = {
        "comment": "A visitor of the good-waiter level. Walk false and Attack true come in one frame, so the walk goes straight into the offer; BeFinded catches him from any state. After the drink the good waiter turns his back and walks off (Walk), the others back away facing the king (WalkBack).",
        "parameters": [{"name": n, "type": "bool"} for n in ("Walk", "Attack", "BeFinded")] +
                      [{"name": "WalkBack", "type": "trigger"}],
        "default": "Idle",
        "states": [{"name": n, "clip": c} for n, c in states],
        "transitions": [
            {"from": "any", "to": "Caught", "when": [["BeFinded", True]]},
            {"from": "any", "to": "KillerWalkBack", "when": [["WalkBack"]]},
            {"from": "Idle", "to": "killerAttack", "when": [["Attack", True]]},
            {"from": "Idle", "to": "KillerWalk", "when": [["Walk", True]]},
            {"from": "KillerWalk", "to": "killerAttack", "when": [["Attack", True]]},
            {"from": "KillerWalk", "to": "Idle", "when": [["Walk", False]]},
            {"from": "killerAttack", "to": "KillerWalkOff", "when": [["Walk", True]]},
        ],
    }
    write(ANIM / "meeting_visitor.controller.json", ctl)


def drink_clip(name, L=DRINK_LENGTH):
    """The king takes the visitor's drink and empties his goblet. The scene leaves his wrinkles
    and his white hair alone: the level dresses the scene's king as the king is, and they fade
    afterwards on the king himself, so they never come back once they have begun to go. The old
    king's scene is the young one's; both are kept for the states that name them."""
    tracks = [
        track("", "alpha", [[0.0, 0.0]]),
        track("Visitor", "active", [[0.0, True], [3.0, False]]),
        track("King", "active", [[0.0, True], [3.0, False]]),
        track("King/LookBack", "active", [[0.0, False]]),
        track("Visitor", "pos", [[0.0, staged([-10, -260, 0])], [0.5, staged([24, -260, 0])], [1.9, staged([24, -260, 0])], [2.5, staged([-10, -260, 0])]]),
        track("Visitor/Pose/LegBack", "rot", [[0.0, 0], [0.25, 14], [0.5, 0], [1.9, 0], [2.2, -14], [2.5, 0]]),
        track("Visitor/Pose/LegFront", "rot", [[0.0, 0], [0.25, -14], [0.5, 0], [1.9, 0], [2.2, 14], [2.5, 0]]),
        track("Visitor/Pose/Arm", "rot", [[0.0, 10], [0.4, 10], [0.8, 80], [1.1, 80], [1.4, 10]]),
        track("Visitor/Pose/Head", "rot", [[0.0, 0], [0.8, -8], [1.3, 0], [2.0, -10], [2.4, 0]]),
        track("Visitor/Pose", "rot", [[0.0, 0], [1.9, 0], [2.1, -8], [2.5, 0]]),
        track("King/Pose/Arm/Goblet", "active", [[0.0, False], [1.05, True], [2.6, False]]),
        track("King/Pose/Arm", "rot", [[0.0, 0], [1.05, 20], [1.4, 150], [2.2, 150], [2.6, 0]]),
        track("King/Pose/Head", "rot", [[0.0, 0], [1.4, 0], [1.7, 12], [2.2, 12], [2.5, 0]]),
        track("King/Pose", "pos", [[0.0, [0, 0, 0]], [1.7, [0, 2, 0]], [2.2, [0, 2, 0]], [2.5, [0, 0, 0]]]),
    ]
    # The moves above are timed for a three-second scene and stretched to its length.
    for t in tracks:
        t["keys"] = [[round(k[0] * L / 3.0, 4), k[1]] for k in t["keys"]]
    write(ANIM / f"{name}.clip.json", {"length": L, "loop": False, "tracks": tracks})


def drink_controllers():
    write(ANIM / "meeting_drink_wait.clip.json", {
        "comment": "Nothing of the drink scene shows before it begins.",
        "length": 1.0, "loop": True,
        "tracks": [track("Visitor", "active", [[0.0, False]]), track("King", "active", [[0.0, False]]),
                   track("", "alpha", [[0.0, 0.0]])]})
    drink_clip("meeting_drink")
    drink_clip("meeting_drink_old")
    drink_clip("meeting_drink_toast", L=MINISTER_DRINK_LENGTH)
    drink_clip("meeting_drink_toast_old", L=MINISTER_DRINK_LENGTH)
    for v in VISITORS:
        clip = "meeting_drink_toast" if v["panel"] == "UIFight_ Minister" else "meeting_drink"
        states = [{"name": "Wait", "clip": "meeting_drink_wait"}, {"name": "yellowKillEnd", "clip": clip}]
        transitions = [{"from": "Wait", "to": "yellowKillEnd", "when": [["End", True]]}]
        params = [{"name": "End", "type": "bool"}, {"name": "OldEnd", "type": "bool"}]
        if v["old"]:
            states.append({"name": v["old"], "clip": clip + "_old"})
            transitions.append({"from": "Wait", "to": v["old"], "when": [["OldEnd", True]]})
        write(ANIM / f"{v['drink']}.controller.json", {
            "comment": f"The drink scene of {v['panel']}: End starts it for a younger king" +
                       (", OldEnd for an old one." if v["old"] else "."),
            "parameters": params, "default": "Wait", "states": states, "transitions": transitions})


def figure(rig, name, pos, extra_set=None):
    """A figure standing on the stage at pos (in stage units, see staged())."""
    node = {"part": rig, "name": name, "rect": {"pos": staged(pos), "scale": [STAGE_SCALE, STAGE_SCALE]}}
    if extra_set:
        node["set"] = extra_set
    return node


def limp(rig):
    """The rig lying limp on its back, head first, as the dungeon's thrown body."""
    return {"part": rig, "name": "Limp",
            "rect": {"pos": [-120, -8], "rot": -84, "scale": [0.8, 0.8]},
            "set": {"Pose/Head": {"rect": {"rot": 28}}, "Pose/Arm": {"rect": {"rot": -150}},
                    "Pose/LegFront": {"rect": {"rot": 22}}, "Pose/LegBack": {"rect": {"rot": -10}}}}


def panel(v):
    name = v["panel"]
    arm_size, arm_pivot = ARMS[v["arm"]]
    fit = {"type": "DesignFit"}
    component = {
        "type": "UIFight_GoodWaiter",
        "sumAge": 70,
        "killerAnimator": "KillerAll/Killer", "killerPic": "KillerAll/Killer", "killerAll": "KillerAll",
        "shoulder": "KillerAll/Killer/Shoulder",
        "kingAnimator": "King", "kingPic": "King", "kinglookBack": "King/LookBack",
        "loadGray": "Gauge/Gray", "loadRed": "Gauge/Red", "RedPic": "RedPic",
        "controlText_cn": "ControlText_cn", "controlText_en": "ControlText_en",
        "progressTip": "Gauge/ProgressTip", "progressTip_en": "Gauge/ProgressTip_en",
        "ScreenTip": "Tips/ScreenTip", "ScreenTip_en": "Tips/ScreenTip_en",
        "circle": "Tips/Hand/Circle", "circle_en": "Tips/Hand/Circle",
        "dead": "Solider/Dead", "solider": "Solider", "soliderAnimator": "Solider/Rig",
        "dilao": "DiLao", "deadTwo": "DiLao/Body", "LeftUp": "LeftUp",
        "skeletonAll": [f"DiLao/Skeletons/Skeleton{i}" for i in range(1, 9)],
        "heart": [f"LeftUp/Heart{i}" for i in range(1, 6)], "heartCount": "LeftUp/Count",
        "deadKing": "DeadKing", "caughtBanner": "CaughtBanner",
        "killEndAnimator": "KillEnd", "killEnd": "KillEnd",
        "wine": "Wine", "star1": "Star1", "star2": "Star2",
        "BreakAll": [f"King/Pose/Head/Aging/Age{i}" for i in range(1, 10)],
        "BreakAllBack": [f"King/LookBack/Age{i}" for i in range(1, 10)],
        "breakAll": "King/Pose/Head/Aging", "hair": "King/Pose/Head/Aging/Hair",
        "hairBack": "King/LookBack/Hair", "eyebrow": "King/Pose/Head/Aging/Eyebrow",
        "eyebrowBack": "King/LookBack/Eyebrow",
        "hit": "hit", "deadMuisc": "death_music", "walkClip": "steps", "hitClip": "kill_blow",
        "kick": "kick", "hehe": "hehe",
    }
    # A little further behind the king than the drawing of the stage would put him: both figures
    # are drawn larger than the distances the level walks them.
    killer = figure(v["rig"], "Killer", [-240, -260])
    killer["components"] = [
        {"type": "Image", "raycastTarget": False, "color": [1, 1, 1, 0]},
        {"type": "Animator", "controller": "meeting_visitor"},
        {"type": "PictureGroup", "parts": ["KillerAll/Killer/Pose", "KillerAll/Killer/Shoulder"]},
        {"type": "ArmSwap", "arm": "KillerAll/Killer/Pose/Arm", "piece": "KillerAll/Killer/Shoulder"},
    ]
    # The arm piece the level turns from 15 towards 130 degrees: hanging at the start, held out
    # to the king with the drink as the offer goes on.
    killer["children"] = [{
        "name": "Shoulder", "active": False,
        "rect": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pos": [4, 200], "size": [0, 0], "rot": 15},
        "children": [{"name": "ArmPic",
                      "rect": {"pos": [0, 0], "size": arm_size, "pivot": arm_pivot, "rot": -15},
                      "components": [{"type": "Image", "raycastTarget": False, "sprite": v["arm"]}]}],
    }]
    goblet = {"name": "Goblet", "active": False,
              "rect": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pivot": [0.5, 0.7], "pos": [6, 6], "size": [40, 52]},
              "components": [{"type": "Image", "raycastTarget": False, "sprite": "king_goblet"}]}
    scene_king = figure("rig_king", "King", [150, -260], {"Pose/Arm": {"children": [goblet]}})
    stage_set = {
        "KillerAll": {"children": [killer]},
        "Solider/Dead": {"Image": {"sprite": v["caught"]}},
        "KillEnd": {"Animator": {"controller": v["drink"]},
                    "children": [figure(v["rig"], "Visitor", [-10, -260]), scene_king]},
        "KillEndOld": {"active": False},
        # The caught visitor is thrown into the dungeon as himself, lying limp.
        "DiLao/Body": {"children": [limp(v["rig"])]},
    }
    if v["door"]:
        stage_set["King"] = {"children": [{
            "name": "DoorSensor",
            # Drawn larger, the king keeps the sensor of his own size: when he reaches the doors
            # does not change with the drawing.
            "rect": {"anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "pos": [0, 0], "size": [0, 0],
                     "scale": [round(1 / STAGE_SCALE, 6), round(1 / STAGE_SCALE, 6)]},
            "components": [{"type": "KingWinController"},
                           {"type": "BoxCollider", "center": [0, 190, 0], "size": [120, 380, 100], "isTrigger": True}]}]}
    sprite, wine_pos, wine_size = v["wine"]
    children = [
        {"name": "Wine", "active": False, "rect": {"pos": wine_pos, "size": wine_size},
         "components": [{"type": "Image", "raycastTarget": False, "sprite": sprite}]},
        {"name": "Star1", "active": False, "rect": {"pos": staged([70, 90]), "size": [56, 56], "rot": -12,
                                                    "scale": [STAGE_SCALE, STAGE_SCALE]},
         "components": [{"type": "Image", "raycastTarget": False, "sprite": "drink_star"}]},
        {"name": "Star2", "active": False, "rect": {"pos": staged([250, 60]), "size": [44, 44], "rot": 10,
                                                    "scale": [STAGE_SCALE, STAGE_SCALE]},
         "components": [{"type": "Image", "raycastTarget": False, "sprite": "drink_star"}]},
        {"name": "RedPic", "active": False, "rect": {"anchors": "stretch"},
         "components": [{"type": "Image", "raycastTarget": False, "color": [0.75, 0.22, 0.17, 0.35]}]},
    ]
    root = {
        "part": "GuardStage", "name": name,
        "components": [fit, component, {"type": "GoldenCorridorView", "street": ["Sky", "Street"]}],
        "set": stage_set, "children": children,
    }
    comment = {
        "UIFight_GoodWaiter": "The good waiter serves the king a glass of wine that keeps him young; after it he walks off and the way to the win is open.",
        "UIFight_Princess": "The princess meets the king and gives him her golden goblet.",
        "UIFight_ Minister": "The minister brings the king a jade cup; he stays with him on the way to the palace doors.",
        "UIFight_YellowWaiter": "The yellow waiter brings the king a jug; his arm comes down again as he pours.",
        "UIFight_Freak": "The freak offers the king his mug; the drink takes the king to the freak room.",
    }[name]
    write(PANELS / f"{name}.json", {"comment": comment + " Written by tools/make_meetings.py on the shared guard stage.", "root": root})


def main():
    visitor_clips()
    visitor_controller()
    drink_controllers()
    for v in VISITORS:
        panel(v)
        print(f"wrote {PANELS / (v['panel'] + '.json')}")


if __name__ == "__main__":
    main()
