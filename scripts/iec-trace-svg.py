#!/usr/bin/env python3
"""Renders a serial-bus trace (the VCD that trace= in [iec] writes) as a
timing diagram in SVG: one row per wire (high = released, low = pulled),
a time axis in microseconds, and, with --decode, the bytes that sigrok's
Commodore-bus decoder reads from the same trace written above the wires.

usage: iec-trace-svg.py TRACE.vcd OUT.svg [--from US] [--to US] [--width PX] [--decode]
"""
import argparse
import html
import shutil
import subprocess
import sys

WIRES = ["ATN", "CLK", "DATA", "RESET"]
ROW = 46        # height of one wire's row
SWING = 26      # high-to-low distance inside a row
LEFT = 70       # room for the names
TOP = 34        # room for decoded bytes


def read_vcd(path):
    """{name: [(time_us, value), ...]} with value 1 released, 0 pulled."""
    ids, changes, now = {}, {}, 0
    with open(path, encoding="ascii") as trace:
        for line in trace:
            line = line.strip()
            if line.startswith("$var"):
                words = line.split()
                ids[words[3]] = words[4]
                changes[words[4]] = []
            elif line.startswith("#"):
                now = int(line[1:])
            elif len(line) >= 2 and line[0] in "01" and line[1:] in ids:
                changes[ids[line[1:]]].append((now, int(line[0])))
    return changes


def decoded_bytes(path):
    """[(start_us, end_us, text)] from sigrok-cli, or [] without it."""
    if not shutil.which("sigrok-cli"):
        return []
    result = subprocess.run(
        ["sigrok-cli", "-I", "vcd", "-i", path, "-P", "iec:data=DATA:clk=CLK:atn=ATN",
         "-A", "iec=items:gpib:eoi", "--protocol-decoder-samplenum"],
        capture_output=True, text=True, check=False)
    spans = {}
    for line in result.stdout.splitlines():
        where, _, text = line.partition(" iec-1: ")
        if "-" not in where:
            continue
        start, end = (int(x) for x in where.split("-"))
        spans.setdefault((start, end), []).append(text.strip())
    out = []
    for (start, end), texts in sorted(spans.items()):
        label = texts[0]
        if len(texts) > 1 and texts[1] and texts[1] != label and not texts[1].isspace():
            label += " " + texts[1]
        if "EOI" in texts[1:]:
            label += " EOI"
        out.append((start, end, label))
    return out


def value_at(series, time):
    value = 1
    for when, level in series:
        if when > time:
            break
        value = level
    return value


def render(changes, start, end, width, labels):
    span = max(1, end - start)
    plot = width - LEFT - 20

    def x(t):
        return LEFT + (min(max(t, start), end) - start) * plot / span

    rows = [w for w in WIRES if w in changes]
    height = TOP + ROW * len(rows) + 40
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="monospace" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    for index, wire in enumerate(rows):
        base = TOP + ROW * index
        high, low = base + 8, base + 8 + SWING
        level = value_at(changes[wire], start)
        points = [(x(start), high if level else low)]
        for when, value in changes[wire]:
            if start < when <= end and value != level:
                points.append((x(when), high if level else low))
                points.append((x(when), high if value else low))
                level = value
        points.append((x(end), high if level else low))
        path = " ".join(f"{px:.1f},{py}" for px, py in points)
        out.append(f'<text x="8" y="{low - 6}">{wire}</text>')
        out.append(f'<polyline points="{path}" fill="none" stroke="#1f5fa8" stroke-width="1.5"/>')
    axis = TOP + ROW * len(rows) + 8
    out.append(f'<line x1="{LEFT}" y1="{axis}" x2="{LEFT + plot}" y2="{axis}" stroke="black"/>')
    step = 10 ** max(0, len(str(span // 5)) - 1)
    while span / step > 10:
        step *= 2
    tick = (start // step + 1) * step
    while tick < end:
        out.append(f'<line x1="{x(tick):.1f}" y1="{axis}" x2="{x(tick):.1f}" y2="{axis + 5}" stroke="black"/>')
        out.append(f'<text x="{x(tick):.1f}" y="{axis + 18}" text-anchor="middle">{tick - start} µs</text>')
        tick += step
    for first, last, label in labels:
        if first >= start and last <= end:
            middle = (x(first) + x(last)) / 2
            out.append(f'<line x1="{x(first):.1f}" y1="{TOP - 6}" x2="{x(last):.1f}" y2="{TOP - 6}" stroke="#b05000"/>')
            out.append(f'<text x="{middle:.1f}" y="{TOP - 10}" text-anchor="middle" fill="#b05000">'
                       f'{html.escape(label)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("trace")
    parser.add_argument("output")
    parser.add_argument("--from", dest="start", type=int, default=None, help="first microsecond shown")
    parser.add_argument("--to", dest="end", type=int, default=None, help="last microsecond shown")
    parser.add_argument("--width", type=int, default=1200)
    parser.add_argument("--decode", action="store_true", help="label the bytes sigrok-cli decodes")
    args = parser.parse_args(argv)
    changes = read_vcd(args.trace)
    if not changes:
        sys.exit(f"{args.trace}: no wires in this trace")
    times = [t for series in changes.values() for t, _ in series]
    start = args.start if args.start is not None else min(times)
    end = args.end if args.end is not None else max(times)
    if end <= start:
        sys.exit(f"--from {start} must come before --to {end}")
    labels = decoded_bytes(args.trace) if args.decode else []
    with open(args.output, "w", encoding="utf-8") as svg:
        svg.write(render(changes, start, end, args.width, labels))


if __name__ == "__main__":
    main(sys.argv[1:])
