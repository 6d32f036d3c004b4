#!/usr/bin/env python3
"""Draws the wiring guide's picture (wiring.svg beside this script): a
Raspberry Pi header wired to the 6-pin serial bus socket through the two
common kinds of interface. Run it again after changing the tables below;
the README shows the file it writes.

usage: draw_wiring.py [OUTPUT.svg]
"""
import sys
from pathlib import Path
from xml.sax.saxutils import escape

# The wires, top to bottom: bus name, DIN pin, Pi GPIO (output), Pi header
# pin, separate-input GPIO and its header pin (panel B), what drives it.
WIRES = [
    ("ATN", 3, 17, 11, None, None, "host only"),
    ("CLK", 4, 27, 13, 6, 31, "host and drives"),
    ("DATA", 5, 22, 15, 13, 33, "host and drives"),
    ("RESET", 6, 23, 16, None, None, "host only"),
    ("SRQ", 1, 24, 18, None, None, "optional, kept released"),
]

PANELS = [
    {
        "title": "A: one GPIO per wire, open-drain, through a bidirectional level shifter",
        "box": "level shifter (BSS138 type)\n3.3 V side | 5 V side\nnon-inverting both ways",
        "settings": "chip=gpiochip0  atn=17 clk=27 data=22 reset=23 (srq=24)\ninvert_out=no  invert_in=no",
        "inputs": False,
    },
    {
        "title": "B: 7406 open-collector drivers out, 7406 gates back in (the 1541's own way)",
        "box": "7406 hex inverter, open collector, 5 V\nout: GPIO high pulls the wire\nin: wire low reads high (10 k to 3.3 V)",
        "settings": "atn=17 clk=27 clk_in=6 data=22 data_in=13 reset=23\ninvert_out=yes  invert_in=yes",
        "inputs": True,
    },
]

WIDTH = 980
ROW = 34
PANEL_HEIGHT = 80 + ROW * len(WIRES) + 100
PI_X, SHIFT_X, DIN_X = 40, 400, 760
FONT = "font-family='DejaVu Sans, Arial, sans-serif'"


def text(x, y, content, size=13, anchor="start", weight="normal", fill="#222"):
    return (f"<text x='{x}' y='{y}' font-size='{size}' text-anchor='{anchor}' "
            f"font-weight='{weight}' fill='{fill}' {FONT}>{escape(content)}</text>")


def multiline(x, y, content, size=12, anchor="middle"):
    return "".join(text(x, y + i * (size + 4), line, size, anchor) for i, line in enumerate(content.split("\n")))


def panel(top, layout):
    parts = [text(20, top + 22, layout["title"], 15, weight="bold")]
    rows_top = top + 72
    height = ROW * len(WIRES)
    # The three blocks.
    parts.append(f"<rect x='{PI_X}' y='{rows_top - 16}' width='190' height='{height + 8}' rx='6' "
                 "fill='#e8f3e8' stroke='#2e7d32'/>")
    parts.append(text(PI_X + 95, rows_top - 22, "Raspberry Pi header (3.3 V)", 12, "middle", "bold"))
    parts.append(f"<rect x='{SHIFT_X - 110}' y='{rows_top - 16}' width='220' height='{height + 8}' rx='6' "
                 "fill='#fff6e0' stroke='#b26a00'/>")
    parts.append(multiline(SHIFT_X, rows_top + height + 24, layout["box"], 11))
    parts.append(f"<rect x='{DIN_X}' y='{rows_top - 16}' width='190' height='{height + 8}' rx='6' "
                 "fill='#e8eef8' stroke='#1f4e9c'/>")
    parts.append(text(DIN_X + 95, rows_top - 22, "serial bus, 6-pin DIN", 12, "middle", "bold"))
    for index, (name, din, gpio, header, in_gpio, in_header, role) in enumerate(WIRES):
        y = rows_top + index * ROW
        parts.append(text(PI_X + 8, y + 4, f"GPIO{gpio} (pin {header})", 12))
        parts.append(text(DIN_X + 10, y + 4, f"pin {din}  {name}", 12, weight="bold"))
        parts.append(text(DIN_X + 10, y + 18, role, 10, fill="#555"))
        parts.append(f"<line x1='{PI_X + 190}' y1='{y}' x2='{SHIFT_X - 110}' y2='{y}' stroke='#333' stroke-width='1.6'/>")
        parts.append(f"<line x1='{SHIFT_X + 110}' y1='{y}' x2='{DIN_X}' y2='{y}' stroke='#333' stroke-width='1.6'/>")
        if layout["inputs"]:
            parts.append(f"<polygon points='{SHIFT_X - 20},{y - 7} {SHIFT_X - 20},{y + 7} {SHIFT_X + 2},{y}' "
                         "fill='none' stroke='#b26a00'/>")
            parts.append(f"<circle cx='{SHIFT_X + 5}' cy='{y}' r='3' fill='none' stroke='#b26a00'/>")
            if in_gpio is not None:
                yi = y + 13
                parts.append(text(PI_X + 8, yi + 4, f"GPIO{in_gpio} (pin {in_header}) in", 11, fill="#2e7d32"))
                parts.append(f"<line x1='{PI_X + 190}' y1='{yi}' x2='{SHIFT_X - 110}' y2='{yi}' stroke='#2e7d32' "
                             "stroke-dasharray='4 3'/>")
                parts.append(f"<line x1='{SHIFT_X + 110}' y1='{yi}' x2='{DIN_X}' y2='{yi}' stroke='#2e7d32' "
                             "stroke-dasharray='4 3'/>")
        else:
            parts.append(f"<line x1='{SHIFT_X - 20}' y1='{y}' x2='{SHIFT_X + 20}' y2='{y}' stroke='#b26a00' "
                         "stroke-width='3'/>")
    ground_y = rows_top + height - 6
    parts.append(text(PI_X + 8, ground_y + 14, "GND (pin 6)  ---  GND  ---", 11, fill="#555"))
    parts.append(text(DIN_X + 10, ground_y + 14, "pin 2  GND", 11, fill="#555"))
    parts.append(text(20, top + PANEL_HEIGHT - 14, "[iec] " + layout["settings"].replace("\n", "   "), 11, fill="#1f4e9c"))
    return "".join(parts)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("wiring.svg")
    height = PANEL_HEIGHT * len(PANELS) + 60
    body = [f"<svg xmlns='http://www.w3.org/2000/svg' width='{WIDTH}' height='{height}' viewBox='0 0 {WIDTH} {height}'>",
            f"<rect width='{WIDTH}' height='{height}' fill='white'/>"]
    for index, layout in enumerate(PANELS):
        body.append(panel(10 + index * PANEL_HEIGHT, layout))
    body.append(text(20, height - 16, "Never wire a 3.3 V GPIO to the 5 V bus directly. Pull-ups: the drives' own; "
                     "no strong ones of your own. Verified only against the simulated bus.", 11, fill="#a00"))
    body.append("</svg>\n")
    out.write_text("".join(body))


if __name__ == "__main__":
    main()
