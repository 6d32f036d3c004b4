#!/usr/bin/env python3
"""Draws the wiring guide's picture (wiring.svg beside this script): a
Raspberry Pi header wired to the serial bus's 6-pin DIN plug through the two
interfaces of the guide, and the plug's face. Everything drawn comes from the
tables below (the tests check them against the Pi's header, the 7406's
pinout and the README): change a table and run the script again.

usage: draw_wiring.py [OUTPUT.svg]
"""
import math
import sys
from pathlib import Path
from xml.sax.saxutils import escape

# The bus wires, top to bottom: name, DIN pin, the Pi GPIO that drives it and
# its header pin, who drives the wire.
WIRES = [
    ("ATN", 3, 17, 11, "host only"),
    ("CLK", 4, 27, 13, "host and drives"),
    ("DATA", 5, 22, 15, "host and drives"),
    ("RESET", 6, 23, 16, "host only"),
    ("SRQ", 1, 24, 18, "optional: kept released, read"),
]
GROUND_DIN_PIN = 2

# The Pi header's supply pins the interfaces use (any other GND pin will do).
SUPPLY = {"3.3 V": 1, "5 V": 2, "GND": 6}

# Interface B reads CLK and DATA through gates of their own: the GPIO and
# header pin of each input.
INPUTS = {"CLK": (6, 31), "DATA": (13, 33)}

# The 7406's gates by number: input pin, output pin (DIP-14, the pinout of the
# whole 7404 family; 7 is GND, 14 is +5 V).
GATE_PINS = {1: (1, 2), 2: (3, 4), 3: (5, 6), 4: (9, 8), 5: (11, 10), 6: (13, 12)}
CHIP_GROUND, CHIP_SUPPLY = 7, 14
# What each gate of interface B does: drive a wire (GPIO to bus) or read one
# (bus to GPIO). SRQ gets no gate: six are all there is, and the host never
# drives SRQ.
GATES = [(1, "drive", "ATN"), (2, "drive", "CLK"), (3, "drive", "DATA"), (4, "drive", "RESET"),
         (5, "read", "CLK"), (6, "read", "DATA")]
INPUT_PULL_UP = "10 kΩ"

# The level shifter board of interface A: four channels; SRQ, the fifth wire,
# needs a second board (or an eight-channel one).
SHIFTER_CHANNELS = 4

# The DIN socket on the drive, seen from outside (its notch at the top):
# where each pin sits, in degrees clockwise from the notch; pin 6 is in the
# centre. Seen from the pins, a plug is the mirror image of this.
SOCKET_ANGLES = {1: 60, 3: 120, 2: 180, 4: 240, 5: 300}
CENTRE_PIN = 6


def mirror_pairs():
    """The pins a plug wired from the wrong side swaps: each pin with the one
    at its mirrored place (pins on the axis stay)."""
    at = {angle: pin for pin, angle in SOCKET_ANGLES.items()}
    pairs = {tuple(sorted((pin, at[(360 - angle) % 360]))) for pin, angle in SOCKET_ANGLES.items()}
    return sorted(pair for pair in pairs if pair[0] != pair[1])


def pin_name(pin):
    return "GND" if pin == GROUND_DIN_PIN else next(name for name, din, *_ in WIRES if din == pin)

PANELS = [
    {
        "key": "A",
        "title": "A: a 4-channel BSS138 level shifter board, one GPIO per wire (open-drain, read back)",
        "settings": "chip=gpiochip0 atn=17 clk=27 data=22 reset=23",
        "optional": "srq=24",
    },
    {
        "key": "B",
        "title": "B: one 7406 (hex inverter, open collector): four gates drive the wires, two read CLK and DATA",
        "settings": "chip=gpiochip0 atn=17 clk=27 clk_in=6 data=22 data_in=13 reset=23 invert_out=yes invert_in=yes",
    },
]

WIDTH = 1000
ROW = 34
PI_X, PI_W = 30, 200
MID_X, MID_W = 330, 330
DIN_X, DIN_W = 770, 200
FONT = "font-family='DejaVu Sans, Arial, sans-serif'"
INK, MUTED, GREEN, ORANGE, BLUE, RED = "#222", "#555", "#2e7d32", "#b26a00", "#1f4e9c", "#a00000"


def text(x, y, content, size=12, anchor="start", weight="normal", fill=INK):
    return (f"<text x='{x:g}' y='{y:g}' font-size='{size}' text-anchor='{anchor}' "
            f"font-weight='{weight}' fill='{fill}' {FONT}>{escape(content)}</text>")


def line(x1, y1, x2, y2, colour=INK, width=1.6, dashed=False):
    dash = " stroke-dasharray='5 3'" if dashed else ""
    return f"<line x1='{x1:g}' y1='{y1:g}' x2='{x2:g}' y2='{y2:g}' stroke='{colour}' stroke-width='{width}'{dash}/>"


def box(x, y, w, h, fill, stroke, dashed=False):
    dash = " stroke-dasharray='5 3'" if dashed else ""
    return f"<rect x='{x:g}' y='{y:g}' width='{w:g}' height='{h:g}' rx='6' fill='{fill}' stroke='{stroke}'{dash}/>"


def dot(x, y, colour=INK):
    return f"<circle cx='{x:g}' cy='{y:g}' r='2.6' fill='{colour}'/>"


def inverter(x, y, pointing, in_pin, out_pin):
    """A gate symbol centred at x, pointing right or left, with its pins."""
    s = 1 if pointing == "right" else -1
    tip = x + 9 * s
    parts = [f"<polygon points='{x - 9 * s:g},{y - 8} {x - 9 * s:g},{y + 8} {tip:g},{y}' fill='white' "
             f"stroke='{ORANGE}' stroke-width='1.3'/>",
             f"<circle cx='{tip + 3 * s:g}' cy='{y}' r='3' fill='white' stroke='{ORANGE}' stroke-width='1.3'/>"]
    parts.append(text(x - 22 * s, y - 5, str(in_pin), 10, "middle", fill=ORANGE))
    parts.append(text(x + 24 * s, y - 5, str(out_pin), 10, "middle", fill=ORANGE))
    return "".join(parts)


def wire(name):
    return next(w for w in WIRES if w[0] == name)


def blocks(top, rows, middle_title, middle_lines, middle_dashed_from=None):
    """The Pi header, the interface and the DIN plug as three boxes."""
    height = ROW * rows + 12
    parts = [box(PI_X, top, PI_W, height, "#e8f3e8", GREEN),
             text(PI_X + PI_W / 2, top - 8, "Raspberry Pi header (3.3 V)", 12, "middle", "bold"),
             box(DIN_X, top, DIN_W, height, "#e8eef8", BLUE),
             text(DIN_X + DIN_W / 2, top - 8, "6-pin DIN plug to the drive", 12, "middle", "bold")]
    if middle_dashed_from is None:
        parts.append(box(MID_X, top, MID_W, height, "#fff6e0", ORANGE))
    else:
        solid = ROW * middle_dashed_from + 6
        parts.append(box(MID_X, top, MID_W, solid, "#fff6e0", ORANGE))
        parts.append(box(MID_X, top + solid + 4, MID_W, height - solid - 4, "#fffaf0", ORANGE, dashed=True))
    parts.append(text(MID_X + MID_W / 2, top - 8, middle_title, 12, "middle", "bold"))
    for i, words in enumerate(middle_lines):
        parts.append(text(MID_X + MID_W / 2, top + height + 16 + i * 15, words, 11, "middle", fill=MUTED))
    return parts


def din_row(y, pin, name, role):
    return [text(DIN_X + 10, y + 4, f"pin {pin}  {name}", 12, weight="bold"),
            text(DIN_X + 10, y + 17, role, 10, fill=MUTED)]


def supply_rows(top, rails):
    """The Pi's supply pins at the foot of its box, with a stub to the right."""
    parts, ends = [], {}
    for i, rail in enumerate(rails):
        y = top + i * 18
        parts.append(text(PI_X + 10, y + 4, f"{rail} (pin {SUPPLY[rail]})", 11, weight="bold", fill=RED if rail != "GND" else INK))
        parts.append(dot(PI_X + PI_W, y, RED if rail != "GND" else INK))
        ends[rail] = y
    return parts, ends


def panel_a(top):
    rows = len(WIRES)
    parts = [text(20, top + 20, PANELS[0]["title"], 14, weight="bold")]
    rows_top = top + 66
    parts += blocks(rows_top - 16, rows, "BSS138 level shifter board",
                    ["LV side to the Pi, HV side to the bus; 10 kΩ pull-ups on both sides (on the board)",
                     "SRQ is optional: it takes a fifth channel, a second board (or an 8-channel one)"],
                    middle_dashed_from=SHIFTER_CHANNELS)
    parts.append(text(MID_X + MID_W / 2, rows_top + SHIFTER_CHANNELS * ROW + 16, "second board", 10, "middle",
                      fill=ORANGE))
    for index, (name, din, gpio, header, role) in enumerate(WIRES):
        y = rows_top + index * ROW
        extra = index >= SHIFTER_CHANNELS
        colour = MUTED if extra else INK
        parts.append(text(PI_X + 10, y + 4, f"GPIO{gpio} (pin {header})", 12, fill=colour))
        channel = index + 1 if not extra else index + 1 - SHIFTER_CHANNELS
        parts.append(text(MID_X + 10, y + 4, f"LV{channel}", 11, fill=ORANGE))
        parts.append(text(MID_X + MID_W - 10, y + 4, f"HV{channel}", 11, "end", fill=ORANGE))
        parts.append(line(MID_X + 40, y, MID_X + MID_W - 40, y, ORANGE, 3))
        parts.append(line(PI_X + PI_W, y, MID_X, y, colour, dashed=extra))
        parts.append(line(MID_X + MID_W, y, DIN_X, y, colour, dashed=extra))
        parts += din_row(y, din, name, role)
    # Supplies: 3.3 V to LV, 5 V to HV, ground to both sides and the plug.
    supply_top = rows_top + rows * ROW + 70
    rails, ends = supply_rows(supply_top, ["3.3 V", "5 V", "GND"])
    parts += rails
    parts.append(box(PI_X, supply_top - 14, PI_W, 18 * 3 + 4, "none", GREEN))
    lv, hv, gnd = ends["3.3 V"], ends["5 V"], ends["GND"]
    parts.append(line(PI_X + PI_W, lv, MID_X + 60, lv, RED))
    parts.append(text(MID_X + 64, lv + 4, "board LV (3.3 V side supply)", 11, fill=RED))
    parts.append(line(PI_X + PI_W, hv, MID_X + MID_W - 70, hv, RED))
    parts.append(text(MID_X + MID_W - 66, hv + 4, "board HV (5 V side)", 11, fill=RED))
    parts.append(line(PI_X + PI_W, gnd, DIN_X, gnd))
    parts.append(text(MID_X + 64, gnd - 4, "board GND (both sides)", 11))
    parts.append(text(DIN_X + 10, gnd + 4, f"pin {GROUND_DIN_PIN}  GND", 12, weight="bold"))
    parts.append(text(20, supply_top + 74, f"[iec] {PANELS[0]['settings']}   (and {PANELS[0]['optional']} with the "
                      "fifth channel)", 11, fill=BLUE))
    return "".join(parts), supply_top + 90 - top


def panel_b(top):
    rows = len(GATES) + 1  # the six gates and SRQ, left out
    parts = [text(20, top + 20, PANELS[1]["title"], 14, weight="bold")]
    rows_top = top + 66
    parts += blocks(rows_top - 16, rows, "7406 (SN7406N, DIP-14)",
                    ["a driving gate pulls its wire while its GPIO is high; a reading gate's GPIO reads high "
                     "while its wire is pulled",
                     f"pin {CHIP_SUPPLY} to +5 V, pin {CHIP_GROUND} to GND, 100 nF from pin {CHIP_SUPPLY} "
                     f"to pin {CHIP_GROUND} beside the chip",
                     f"each reading gate's output: {INPUT_PULL_UP} to 3.3 V (never to 5 V: that is what keeps "
                     "the GPIO safe)"])
    centre = MID_X + MID_W / 2
    for index, (gate, role, name) in enumerate(GATES):
        y = rows_top + index * ROW
        _, din, gpio, header, _ = wire(name)
        in_pin, out_pin = GATE_PINS[gate]
        if role == "drive":
            parts.append(text(PI_X + 10, y + 4, f"GPIO{gpio} (pin {header})", 12))
            parts.append(line(PI_X + PI_W, y, centre - 9, y))
            parts.append(line(centre + 15, y, DIN_X, y))
            parts.append(inverter(centre, y, "right", in_pin, out_pin))
            parts.append(text(MID_X + 10, y - 5, f"gate {gate}", 10, fill=MUTED))
            parts += din_row(y, din, name, wire(name)[4])
        else:
            in_gpio, in_header = INPUTS[name]
            parts.append(text(PI_X + 10, y + 4, f"GPIO{in_gpio} (pin {in_header}) in", 12, fill=GREEN))
            parts.append(line(PI_X + PI_W, y, centre - 15, y, GREEN))
            # The reading gate takes its wire off the driven one before the plug.
            driven = rows_top + GATES.index((next(g for g, r, n in GATES if r == "drive" and n == name), "drive",
                                             name)) * ROW
            tap = DIN_X - 30 - 12 * (index - 4)
            parts.append(line(centre + 9, y, tap, y, GREEN))
            parts.append(line(tap, y, tap, driven, GREEN))
            parts.append(dot(tap, driven, GREEN))
            parts.append(inverter(centre, y, "left", in_pin, out_pin))
            pull = centre - 70
            parts.append(dot(pull, y, GREEN))
            parts.append(f"<rect x='{pull - 3:g}' y='{y + 4:g}' width='6' height='12' fill='white' stroke='{GREEN}'/>")
            parts.append(line(pull, y, pull, y + 4, GREEN, 1.2))
            parts.append(text(pull + 7, y + 14, f"{INPUT_PULL_UP} to 3.3 V", 10, fill=GREEN))
            parts.append(text(MID_X + 10, y - 5, f"gate {gate}", 10, fill=MUTED))
            parts.append(text(DIN_X + 10, y + 4, f"(reads pin {din}, {name})", 11, fill=GREEN))
    y = rows_top + len(GATES) * ROW
    _, din, _, _, _ = wire("SRQ")
    parts.append(text(PI_X + 10, y + 4, "(no GPIO)", 12, fill=MUTED))
    parts.append(text(centre, y + 4, "no gate left: SRQ stays unconnected", 11, "middle", fill=MUTED))
    parts += din_row(y, din, "SRQ", "not connected here")
    supply_top = rows_top + rows * ROW + 86
    rails, ends = supply_rows(supply_top, ["3.3 V", "5 V", "GND"])
    parts += rails
    parts.append(box(PI_X, supply_top - 14, PI_W, 18 * 3 + 4, "none", GREEN))
    parts.append(line(PI_X + PI_W, ends["3.3 V"], MID_X + 60, ends["3.3 V"], RED))
    parts.append(text(MID_X + 64, ends["3.3 V"] + 4, f"the two {INPUT_PULL_UP} pull-ups", 11, fill=RED))
    parts.append(line(PI_X + PI_W, ends["5 V"], MID_X + 60, ends["5 V"], RED))
    parts.append(text(MID_X + 64, ends["5 V"] + 4, f"7406 pin {CHIP_SUPPLY}", 11, fill=RED))
    parts.append(line(PI_X + PI_W, ends["GND"], DIN_X, ends["GND"]))
    parts.append(text(MID_X + 250, ends["GND"] - 4, f"7406 pin {CHIP_GROUND}", 11))
    parts.append(text(DIN_X + 10, ends["GND"] + 4, f"pin {GROUND_DIN_PIN}  GND", 12, weight="bold"))
    parts.append(text(20, supply_top + 74, "[iec] " + PANELS[1]["settings"], 11, fill=BLUE))
    return "".join(parts), supply_top + 90 - top


def dip_pinout(x, y):
    """The 7406 from above, notch up: pins 1-7 down the left, 14-8 up the right."""
    names = {CHIP_GROUND: "GND", CHIP_SUPPLY: "+5V"}
    for gate, (a, b) in GATE_PINS.items():
        names[a], names[b] = f"{gate}A", f"{gate}Y"
    pitch, w = 20, 60
    h = pitch * 7 + 10
    parts = [text(x + w / 2, y - 10, "7406 from above", 12, "middle", "bold"),
             f"<rect x='{x:g}' y='{y:g}' width='{w}' height='{h}' rx='3' fill='#333'/>",
             f"<path d='M{x + w / 2 - 8:g},{y:g} a8,8 0 0,0 16,0' fill='white'/>"]
    for i in range(7):
        left, right = i + 1, 14 - i
        py = y + 15 + i * pitch
        for pin, side in ((left, -1), (right, 1)):
            px = x if side < 0 else x + w
            parts.append(f"<rect x='{px - (8 if side < 0 else 0):g}' y='{py - 3:g}' width='8' height='6' fill='#999'/>")
            anchor = "end" if side < 0 else "start"
            parts.append(text(px + 12 * side, py + 4, f"{pin} {names[pin]}" if side > 0 else f"{names[pin]} {pin}",
                              10, anchor))
    return "".join(parts)


def din_face(cx, cy, title, subtitle, mirrored):
    radius, pin_radius = 46, 30
    parts = [text(cx, cy - radius - 30, title, 12, "middle", "bold"),
             text(cx, cy - radius - 15, subtitle, 10, "middle", fill=MUTED),
             f"<circle cx='{cx}' cy='{cy}' r='{radius}' fill='#f4f4f4' stroke='{INK}' stroke-width='1.5'/>",
             f"<rect x='{cx - 5}' y='{cy - radius - 4}' width='10' height='10' fill='white' stroke='{INK}'/>"]
    positions = {pin: (-angle if mirrored else angle) for pin, angle in SOCKET_ANGLES.items()}
    names = {pin: pin_name(pin) for pin in list(SOCKET_ANGLES) + [CENTRE_PIN]}
    for pin, angle in list(positions.items()) + [(CENTRE_PIN, None)]:
        if angle is None:
            px, py = cx, cy
        else:
            px = cx + pin_radius * math.sin(math.radians(angle))
            py = cy - pin_radius * math.cos(math.radians(angle))
        first = pin == 1
        parts.append(f"<circle cx='{px:.1f}' cy='{py:.1f}' r='{7 if first else 5}' fill='{RED if first else INK}'/>")
        parts.append(text(px, py + 3.5, str(pin), 8 if not first else 9, "middle", "bold", "white"))
        if angle is None:
            label_x, label_y, anchor = cx + 9, cy + 4, "start"
        else:
            label_x = cx + (radius + 12) * math.sin(math.radians(angle))
            label_y = cy - (radius + 12) * math.cos(math.radians(angle)) + 4
            anchor = "start" if math.sin(math.radians(angle)) > 0.1 else "end" if math.sin(math.radians(angle)) < -0.1 else "middle"
        parts.append(text(label_x, label_y, names[pin], 10, anchor, fill=RED if first else INK))
    return "".join(parts)


def faces(top):
    parts = [text(20, top + 20, "The plug: which pin is which", 14, weight="bold")]
    cy = top + 120
    parts.append(din_face(200, cy, "the drive's socket, seen from outside", "= your plug seen from its solder side",
                          mirrored=False))
    parts.append(din_face(520, cy, "your plug, seen from its pins", "(the side that goes into the drive)",
                          mirrored=True))
    parts.append(dip_pinout(820, top + 60))
    swaps = " and ".join(f"{a} ({pin_name(a)}) with {b} ({pin_name(b)})" for a, b in mirror_pairs())
    notes = ["Pin positions unconfirmed (one source): check them before the Pi is connected (the README's plug test).",
             f"A plug wired from the wrong side swaps {swaps}; the pins on the axis stay."]
    for i, words in enumerate(notes):
        parts.append(text(20, top + 225 + i * 16, words, 11, fill=RED if i == 0 else MUTED))
    return "".join(parts), 260


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("wiring.svg")
    sections = []
    y = 10
    for draw in (panel_a, panel_b, faces):
        body, height = draw(y)
        sections.append(body)
        y += height + 20
    height = y + 30
    svg = [f"<svg xmlns='http://www.w3.org/2000/svg' width='{WIDTH}' height='{height}' viewBox='0 0 {WIDTH} {height}'>",
           f"<rect width='{WIDTH}' height='{height}' fill='white'/>", *sections,
           text(20, height - 16, "Never wire a 3.3 V GPIO to the 5 V bus directly. Connect GND first. "
                "Verified only against the simulated bus, never on hardware.", 11, fill=RED),
           "</svg>\n"]
    out.write_text("".join(svg))


if __name__ == "__main__":
    main()
