#!/usr/bin/env python3
"""Writes assets/images/internet.json, the no-connection animation.

A wifi symbol looks for a signal (its arcs light up from the dot outwards), a red slash
strikes through it, then both settle back so that the last frame meets the first and the
loop has no seam. Run from anywhere; only the standard library is needed, and only when
the animation changes.
"""

import json
import math
import pathlib

FPS = 30
FRAMES = 90
SIZE = 200

GREY = [0.376, 0.490, 0.545, 1]  # #607d8b
RED = [0.898, 0.224, 0.208, 1]  # #e53935
WHITE = [1, 1, 1, 1]

CENTRE = (100.0, 146.0)
ARC_RADII = (38.0, 66.0, 94.0)
ARC_HALF_ANGLE = math.radians(45)
STROKE = 14
DIM = 30

EASE = {"i": {"x": [0.4], "y": [1]}, "o": {"x": [0.6], "y": [0]}}


def static(value):
    return {"a": 0, "k": value}


def animated(keys):
    """keys: (frame, value) pairs, one value per frame, eased between them."""
    frames = []
    for (t, value), (_, after) in zip(keys, keys[1:]):
        frames.append({"t": t, "s": [value], "e": [after], **EASE})
    last_t, last_value = keys[-1]
    frames.append({"t": last_t, "s": [last_value]})
    return {"a": 1, "k": frames}


def transform():
    return {
        "ty": "tr",
        "p": static([0, 0]),
        "a": static([0, 0]),
        "s": static([100, 100]),
        "r": static(0),
        "o": static(100),
    }


def stroke(colour, width, opacity):
    return {"ty": "st", "c": static(colour), "o": opacity, "w": static(width), "lc": 2, "lj": 2, "ml": 4}


def path(vertices, in_tangents, out_tangents):
    return {"ty": "sh", "ks": static({"c": False, "v": vertices, "i": in_tangents, "o": out_tangents})}


def arc(radius):
    """A 90 degree arc above the centre, as one cubic segment."""
    cx, cy = CENTRE
    handle = 4 / 3 * math.tan(ARC_HALF_ANGLE / 2) * radius

    def point(theta):
        return [round(cx + radius * math.sin(theta), 3), round(cy - radius * math.cos(theta), 3)]

    def tangent(theta, length):
        return [round(length * math.cos(theta), 3), round(length * math.sin(theta), 3)]

    start, end = -ARC_HALF_ANGLE, ARC_HALF_ANGLE
    return path([point(start), point(end)], [[0, 0], tangent(end, -handle)], [tangent(start, handle), [0, 0]])


def group(name, items):
    return {"ty": "gr", "nm": name, "it": items + [transform()]}


def layer(index, name, shapes):
    return {
        "ddd": 0,
        "ind": index,
        "ty": 4,
        "nm": name,
        "sr": 1,
        "ks": {
            "o": static(100),
            "r": static(0),
            "p": static([0, 0, 0]),
            "a": static([0, 0, 0]),
            "s": static([100, 100, 100]),
        },
        "ao": 0,
        "shapes": shapes,
        "ip": 0,
        "op": FRAMES,
        "st": 0,
        "bm": 0,
    }


def signal_opacity(step):
    """Each part lights up 8 frames after the one inside it and all dim together."""
    lit = 6 + 8 * step
    return animated([(0, DIM), (lit, DIM), (lit + 8, 100), (44, 100), (56, DIM), (FRAMES, DIM)])


def wifi():
    cx, cy = CENTRE
    dot = {"ty": "el", "p": static([cx, cy]), "s": static([18, 18])}
    dot_fill = {"ty": "fl", "c": static(GREY), "o": signal_opacity(0), "r": 1}
    shapes = [group("dot", [dot, dot_fill])]
    for step, radius in enumerate(ARC_RADII, start=1):
        shapes.append(group(f"arc {step}", [arc(radius), stroke(GREY, STROKE, signal_opacity(step))]))
    return layer(2, "wifi", shapes)


def slash():
    start, end = [46, 38], [154, 164]
    line = path([start, end], [[0, 0], [0, 0]], [[0, 0], [0, 0]])
    drawn = {"ty": "tm", "s": static(0), "e": animated([(0, 0), (44, 0), (58, 100), (FRAMES, 100)]), "o": static(0), "m": 1}
    visible = animated([(0, 0), (43, 0), (44, 100), (78, 100), (88, 0), (FRAMES, 0)])
    # The white stroke under the red one parts the arcs it crosses.
    shapes = [
        group("slash", [line, stroke(RED, STROKE, visible)]),
        group("gap", [line, stroke(WHITE, STROKE + 12, visible)]),
        drawn,
    ]
    return layer(1, "slash", shapes)


def animation():
    return {
        "v": "5.7.4",
        "fr": FPS,
        "ip": 0,
        "op": FRAMES,
        "w": SIZE,
        "h": SIZE,
        "nm": "internet",
        "ddd": 0,
        "assets": [],
        "layers": [slash(), wifi()],
    }


def main():
    target = pathlib.Path(__file__).resolve().parents[2] / "assets" / "images" / "internet.json"
    target.write_text(json.dumps(animation(), separators=(",", ":")) + "\n")
    print(target)


if __name__ == "__main__":
    main()
