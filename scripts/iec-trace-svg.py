#!/usr/bin/env python3
"""Draws a Commodore serial-bus trace as a timing diagram in SVG.

The trace is a Value Change Dump: the file trace= in the [iec] section
writes, or any VCD whose one-bit wires are named ATN, CLK, DATA, RESET and
SRQ. Each wire gets a row (high = released, low = pulled), under them a time
axis in microseconds counted from the window's start; with --decode the
bytes that sigrok-cli's Commodore-bus decoder reads from the same trace are
written above the wires, and the JiffyDOS bytes the trace marks (its
JIFFYDOS and JD0..JD7 signals: that decoder cannot read them) in green, on a
green band over the wires they took.

The picture shows a window of the trace, by default its first 20000 us
(20 ms: a status read or a short command). --from and --to move and widen
the window, --all draws the whole trace. However wide the window, the file
stays small: changes closer together than half a pixel are drawn as one
stroke, so a whole disk's trace gives a solid band, not a giant file; narrow
the window to see its bits.
"""
import argparse
import html
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass

WIRES = ["ATN", "CLK", "DATA", "RESET", "SRQ"]
DEFAULT_SPAN_US = 20000
MIN_WIDTH, MAX_WIDTH = 300, 20000
ROW = 46        # height of one wire's row
SWING = 26      # high-to-low distance inside a row
LEFT = 70       # room for the names
TOP = 34        # room for decoded bytes
RESOLUTION = 2  # drawn positions per pixel
UNITS_US = {"s": 1e6, "ms": 1e3, "us": 1.0, "ns": 1e-3, "ps": 1e-6, "fs": 1e-9}

EPILOG = """examples:
  iec-trace-svg.py bus.vcd bus.svg                     the first 20 ms
  iec-trace-svg.py bus.vcd bus.svg --to 9000 --decode  a status read, bytes labelled
  iec-trace-svg.py bus.vcd bus.svg --from 250000 --to 262000
  iec-trace-svg.py bus.vcd - --all > whole.svg         everything, to standard output

exit status: 0 drawn; 2 the trace, an option or the output cannot be used
(one line on standard error says which and why); 1 sigrok-cli is missing or
failed with --decode."""


class Refusal(Exception):
    """Something the user gave cannot be used: one line, exit status 2."""
    status = 2


class DecoderFailure(Refusal):
    status = 1


@dataclass
class Label:
    """A decoded item: its span in microseconds, its text, and its colour
    with a band behind the wires over its span, or none."""
    start: float
    end: float
    text: str
    colour: str = "#b05000"
    band: str = ""


@dataclass
class Window:
    """The part of the trace drawn: each wire's level at its start and its
    changes inside it, in microseconds."""
    start: float
    end: float
    levels: dict
    changes: dict


def us(value, unit="us"):
    """A time for people: 100000000 us, not 1e+08 us."""
    return f"{value:.0f} {unit}" if value == int(value) else f"{value:g} {unit}"


def timescale_us(words, line):
    text = "".join(words)
    number = text.rstrip("abcdefghijklmnopqrstuvwxyz")
    unit = text[len(number):]
    if number not in ("1", "10", "100") or unit not in UNITS_US:
        raise Refusal(f"line {line}: timescale \"{' '.join(words)}\" is not one of 1, 10 or 100 s, ms, us, ns, "
                      "ps or fs")
    return int(number) * UNITS_US[unit]


def is_vector_value(word):
    """b0101 or r1.5: the value of a vector or a real variable."""
    if len(word) < 2 or word[0] not in "bBrR":
        return False
    if word[0] in "bB":
        return set(word[1:]) <= set("01xXzZ")
    try:
        float(word[1:])
    except ValueError:
        return False
    return True


class Trace:
    """Reads a VCD once, front to back, keeping only what a window needs, so
    that a trace of any length is read in little memory."""

    def __init__(self, path, copy=None):
        """copy (a binary file, or None) receives every line as it is read:
        the trace up to where the window ends, for a decoder."""
        self.path = path
        try:
            self.file = open(path, "rb")  # pylint: disable=consider-using-with
        except OSError as error:
            raise Refusal(f"{path}: {error.strerror}") from None
        self.line = 0
        self.scale = 1.0      # microseconds per tick
        self.ids = {}         # VCD identifier -> wire name
        self.copy = copy
        try:
            self._header()
        except BaseException:
            self.file.close()
            raise

    def _lines(self):
        for raw in self.file:
            self.line += 1
            if self.copy is not None:
                self.copy.write(raw)
            try:
                yield raw.decode("ascii")
            except UnicodeDecodeError:
                raise Refusal(f"{self.path}: line {self.line}: not a text line of a VCD trace") from None

    def _words(self):
        for text in self._lines():
            for word in text.split():
                yield word

    def _header(self):
        words = self._words()
        self._body = words
        for word in words:
            if word == "$enddefinitions":
                self._skip_to_end(words, "$enddefinitions")
                break
            if word == "$timescale":
                self.scale = timescale_us(self._until_end(words, word), self.line)
            elif word == "$var":
                fields = self._until_end(words, word)
                if len(fields) < 4:
                    raise Refusal(f"{self.path}: line {self.line}: a $var needs a type, a size, an identifier "
                                  "and a name")
                size, ident, name = fields[1], fields[2], fields[3]
                if size == "1" and name.upper() in WIRES:
                    self.ids[ident] = name.upper()
            elif word.startswith("$"):
                self._skip_to_end(words, word)
            else:
                raise Refusal(f"{self.path}: line {self.line}: \"{word}\" before $enddefinitions: not a VCD trace")
        else:
            raise Refusal(f"{self.path}: no $enddefinitions: not a VCD trace (trace= in [iec] writes one)")
        if not self.ids:
            raise Refusal(f"{self.path}: no one-bit wire named {', '.join(WIRES)}: not a serial-bus trace")

    def _until_end(self, words, keyword):
        fields = []
        for word in words:
            if word == "$end":
                return fields
            fields.append(word)
        raise Refusal(f"{self.path}: {keyword} without $end")

    def _skip_to_end(self, words, keyword):
        self._until_end(words, keyword)

    def window(self, start=None, end=None):
        """The wires from start to end in microseconds. start None: from the
        first time stamp; end None: DEFAULT_SPAN_US after start, cut at the
        trace's end; end inf: to the trace's end. Reading stops at the first
        time stamp after the window."""
        levels = {wire: 1 for wire in self.ids.values()}
        changes = {wire: [] for wire in self.ids.values()}
        cut = end is None or end == float("inf")
        now = None
        words = self._body
        for word in words:
            head = word[0]
            if head == "#":
                try:
                    moment = int(word[1:]) * self.scale
                except ValueError:
                    raise Refusal(f"{self.path}: line {self.line}: \"{word}\" is not a time stamp") from None
                if now is not None and moment < now:
                    raise Refusal(f"{self.path}: line {self.line}: the time goes back from {us(now)} to {us(moment)}")
                if start is None:
                    start = moment
                if end is None:
                    end = start + DEFAULT_SPAN_US
                now = moment
                if now > end:
                    break
            elif head in "01xXzZ":
                wire = self.ids.get(word[1:])
                if wire is None:
                    continue
                if now is None:
                    raise Refusal(f"{self.path}: line {self.line}: a value change before the first time stamp")
                level = 0 if head == "0" else 1  # x and z: nobody pulls the wire
                if now <= start:
                    levels[wire] = level
                else:
                    changes[wire].append((now, level))
            elif is_vector_value(word):
                next(words, None)  # a vector's identifier follows: no wire of ours
            elif word in ("$dumpvars", "$dumpall", "$dumpon", "$dumpoff", "$end"):
                continue
            elif word == "$comment":
                self._skip_to_end(words, word)
            else:
                raise Refusal(f"{self.path}: line {self.line}: \"{word}\" is neither a time stamp nor a value "
                              "change")
        if now is None:
            raise Refusal(f"{self.path}: the trace has no time stamp: nothing was traced")
        if start > now:
            raise Refusal(f"the trace ends at {us(now)}, before --from {us(start)}")
        if cut:
            end = min(end, now) if end != float("inf") else now
        return Window(start, max(end, start + 1), levels, changes)

    def close(self):
        self.file.close()


def sigrok_labels(path, scale):
    """The bytes sigrok-cli's Commodore-bus decoder reads from the trace."""
    if not shutil.which("sigrok-cli"):
        raise DecoderFailure("--decode needs sigrok-cli, which is not installed (Debian: apt-get install "
                             "sigrok-cli)")
    result = subprocess.run(
        ["sigrok-cli", "-I", "vcd:skip=0", "-i", path, "-P", "iec:data=DATA:clk=CLK:atn=ATN",
         "-A", "iec=items:gpib:eoi", "--protocol-decoder-samplenum"],
        capture_output=True, text=True, check=False)
    if result.returncode != 0:
        reason = (result.stderr.strip().splitlines() or ["no reason given"])[-1]
        raise DecoderFailure(f"sigrok-cli could not decode the trace: {reason}")
    spans = {}
    for line in result.stdout.splitlines():
        where, _, text = line.partition(" iec-1: ")
        first, dash, last = where.partition("-")
        if not dash or not first.isdigit() or not last.isdigit():
            continue
        spans.setdefault((int(first), int(last)), []).append(text.strip())
    labels = []
    for (first, last), texts in sorted(spans.items()):
        text = texts[0]
        if len(texts) > 1 and texts[1] and texts[1] != text:
            text += " " + texts[1]
        if "EOI" in texts[1:]:
            text += " EOI"
        labels.append(Label(first * scale, last * scale, text))
    return labels


# The trace's JiffyDOS marks (sim/trace.h): the span of each byte, then at
# its end the value, whether it was the last and whether the host took it.
JIFFYDOS_MARKS = ["JIFFYDOS"] + [f"JD{bit}" for bit in range(8)] + ["JDLAST", "JDTAKEN"]


def jiffydos_labels(path, scale):
    """The JiffyDOS bytes the trace marks: "JD 41", "JD 0D EOI", "JD refused"
    for a byte the host refused, "JD none" where the drive had none. A trace
    without the marks gives no labels."""
    ids = {}
    levels = {name: 0 for name in JIFFYDOS_MARKS}
    labels = []
    start = None
    now = 0

    def step():
        # A time stamp's changes are taken together: the span's end shows
        # the value its bits have at that time.
        nonlocal start
        if start is None and levels["JIFFYDOS"]:
            start = now
        elif start is not None and not levels["JIFFYDOS"]:
            value = sum(levels[f"JD{bit}"] << bit for bit in range(8))
            if levels["JDTAKEN"]:
                text = f"JD {value:02X}" + (" EOI" if levels["JDLAST"] else "")
            else:
                text = "JD none" if levels["JDLAST"] and value == 0xFF else "JD refused"
            labels.append(Label(start * scale, now * scale, text, "#1d7a36", "#dff2e3"))
            start = None

    with open(path, "rb") as trace:
        header = True
        for raw in trace:
            words = raw.decode("ascii", "replace").split()
            if header:
                if words[:1] == ["$var"] and len(words) >= 5 and words[2] == "1" and words[4] in levels:
                    ids[words[3]] = words[4]
                header = "$enddefinitions" not in words
                continue
            for word in words:
                if word[0] == "#" and word[1:].isdigit():
                    step()
                    now = int(word[1:])
                elif word[0] in "01" and word[1:] in ids:
                    levels[ids[word[1:]]] = int(word[0])
    step()
    return labels


# The decoders --decode runs over the trace (cut after the window); each
# takes the path and the microseconds per tick and gives labels. Another
# decoder is another entry here.
DECODERS = [sigrok_labels, jiffydos_labels]


def stepped(level, changes, x, high, low):
    """The points of one wire's stepped line from its level at the window's
    start: at most three per drawn position, so that changes closer together
    than that become one vertical stroke (a short pulse still shows)."""
    points = [(x.start, high if level else low)]
    here = 1  # points at the last point's position
    for when, value in changes:
        if value == level:
            continue
        px, y = x(when), high if value else low
        if px != points[-1][0]:
            points.append((px, points[-1][1]))
            here = 1
        if here >= 3:
            points[-1] = (px, y)  # the stroke here spans both levels already
        else:
            points.append((px, y))
            here += 1
        level = value
    points.append((x.end, points[-1][1]))
    return points


class Scale:
    def __init__(self, window, width):
        self.first, self.last = window.start, window.end
        self.plot = width - LEFT - 20
        self.span = max(1e-9, window.end - window.start)
        self.start, self.end = float(LEFT), float(LEFT + self.plot)

    def __call__(self, t):
        t = min(max(t, self.first), self.last)
        return round((LEFT + (t - self.first) * self.plot / self.span) * RESOLUTION) / RESOLUTION


def ticks(window):
    span = window.end - window.start
    step = 1
    while span / step > 10:
        for factor in (2, 2.5, 2):
            step *= factor
            if span / step <= 10:
                break
    return step


def render(window, width, labels):
    x = Scale(window, width)
    rows = [wire for wire in WIRES if wire in window.levels]
    height = TOP + ROW * len(rows) + 56
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'font-family="monospace" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>']
    # Bands behind the wires: which stretches a decoder says are its own.
    for label in labels:
        if label.band and label.start >= window.start and label.end <= window.end:
            first, last = x(label.start), x(label.end)
            out.append(f'<rect x="{first:g}" y="{TOP}" width="{max(last - first, 1):g}" '
                       f'height="{ROW * len(rows)}" fill="{label.band}"/>')
    for index, wire in enumerate(rows):
        base = TOP + ROW * index
        high, low = base + 8, base + 8 + SWING
        points = stepped(window.levels[wire], window.changes[wire], x, high, low)
        path = " ".join(f"{px:g},{py}" for px, py in points)
        out.append(f'<text x="8" y="{low - 6}">{wire}</text>')
        out.append(f'<polyline points="{path}" fill="none" stroke="#1f5fa8" stroke-width="1.5"/>')
    axis = TOP + ROW * len(rows) + 8
    out.append(f'<line x1="{LEFT}" y1="{axis}" x2="{LEFT + x.plot}" y2="{axis}" stroke="black"/>')
    step = ticks(window)
    tick = step
    while window.start + tick < window.end:
        at = x(window.start + tick)
        out.append(f'<line x1="{at:g}" y1="{axis}" x2="{at:g}" y2="{axis + 5}" stroke="black"/>')
        out.append(f'<text x="{at:g}" y="{axis + 18}" text-anchor="middle">{us(tick, "µs")}</text>')
        tick += step
    caption = f"from {us(window.start, 'µs')} to {us(window.end, 'µs')} of the trace"
    out.append(f'<text x="8" y="{axis + 38}" fill="#555">{caption}</text>')
    unlabelled = 0
    for label in labels:
        if label.start < window.start or label.end > window.end:
            continue
        first, last = x(label.start), x(label.end)
        if last - first < 3:
            unlabelled += 1
            continue
        middle = (first + last) / 2
        out.append(f'<line x1="{first:g}" y1="{TOP - 6}" x2="{last:g}" y2="{TOP - 6}" stroke="{label.colour}"/>')
        out.append(f'<text x="{middle:g}" y="{TOP - 10}" text-anchor="middle" fill="{label.colour}">'
                   f'{html.escape(label.text)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n", unlabelled


class Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Refusal(f"{message} (--help lists the options)")


def arguments(argv):
    doc = __doc__.split("\n\n")
    parser = Parser(prog="iec-trace-svg.py", description="\n\n".join(doc), epilog=EPILOG,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("trace", metavar="TRACE.vcd", help="the trace to draw")
    parser.add_argument("output", metavar="OUT.svg", help="the picture to write; - for standard output")
    parser.add_argument("--from", dest="start", type=float, metavar="US",
                        help="first microsecond drawn (default: the trace's first time stamp)")
    parser.add_argument("--to", dest="end", type=float, metavar="US",
                        help=f"last microsecond drawn (default: --from + {DEFAULT_SPAN_US}, at most to the "
                             "trace's end)")
    parser.add_argument("--all", action="store_true", help="draw to the end of the trace, however long")
    parser.add_argument("--width", type=int, default=1200, metavar="PX",
                        help=f"width of the picture in pixels, {MIN_WIDTH} to {MAX_WIDTH} (default 1200)")
    parser.add_argument("--decode", action="store_true",
                        help="label the bytes sigrok-cli's Commodore-bus decoder reads (needs sigrok-cli) and the "
                             "JiffyDOS bytes the trace marks")
    args = parser.parse_args(argv)
    if args.all and args.end is not None:
        raise Refusal("--all and --to both say where the window ends: give one")
    if args.start is not None and args.start < 0:
        raise Refusal(f"--from {us(args.start)} is before the trace's start")
    if args.start is not None and args.end is not None and args.end <= args.start:
        raise Refusal(f"--from {us(args.start)} must come before --to {us(args.end)}")
    if not MIN_WIDTH <= args.width <= MAX_WIDTH:
        raise Refusal(f"--width {args.width} is not from {MIN_WIDTH} to {MAX_WIDTH} pixels")
    return args


def write(path, text):
    if path == "-":
        sys.stdout.write(text)
        return
    try:
        with open(path, "w", encoding="utf-8") as svg:
            svg.write(text)
    except OSError as error:
        raise Refusal(f"{path}: {error.strerror}") from None


def read(args):
    """The window, and with --decode the labels of every decoder over the
    trace up to the window's end (the rest is left out: decoding a whole disk
    to draw 20 ms would take minutes)."""
    end = float("inf") if args.all else args.end
    if not args.decode:
        trace = Trace(args.trace)
        try:
            return trace.window(args.start, end), []
        finally:
            trace.close()
    with tempfile.TemporaryDirectory(prefix="iec-trace-svg-") as scratch:
        cut = os.path.join(scratch, "window.vcd")
        with open(cut, "wb") as copy:
            trace = Trace(args.trace, copy)
            try:
                window = trace.window(args.start, end)
            finally:
                trace.close()
        labels = []
        for decoder in DECODERS:
            labels += decoder(cut, trace.scale)
        return window, without_misreadings(labels)


def without_misreadings(labels):
    """A stretch a decoder claims with a band (a JiffyDOS byte) is not what
    the other decoders read there: sigrok's reads noise in it."""
    claimed = [(label.start, label.end) for label in labels if label.band]
    return [label for label in labels
            if label.band or not any(label.start < end and start < label.end for start, end in claimed)]


def main(argv):
    args = arguments(argv)
    window, labels = read(args)
    picture, unlabelled = render(window, args.width, labels)
    write(args.output, picture)
    if unlabelled:
        print(f"iec-trace-svg.py: {unlabelled} decoded items are too narrow to label at this width; "
              "narrow the window (--from, --to) or widen the picture (--width)", file=sys.stderr)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except Refusal as refusal:
        print(f"iec-trace-svg.py: {refusal}", file=sys.stderr)
        sys.exit(refusal.status)
    except KeyboardInterrupt:
        sys.exit(130)
