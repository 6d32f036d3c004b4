"""scripts/iec-trace-svg.py: a trace becomes a picture whose wires step
where the trace changes, with the decoded bytes when asked; a bounded
window by default and a small file whatever the window; one clear line and
exit status 2 for input it cannot use."""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "iec-trace-svg.py")
SVG = "{http://www.w3.org/2000/svg}"

# TALK 8 ($48) under ATN as the host sends it: 1 ms wait, then 8 bits
# (75 µs CLK asserted, 40 µs released), the drive's handshake.
def talk_trace():
    lines = ["$timescale 1 us $end", "$scope module iec $end"]
    for ident, name in (("a", "ATN"), ("c", "CLK"), ("d", "DATA"), ("r", "RESET")):
        lines.append(f"$var wire 1 {ident} {name} $end")
    lines += ["$upscope $end", "$enddefinitions $end", "#0", "0a", "0c", "1d", "1r", "#1", "0d"]
    t = 1000
    lines += [f"#{t}", "1c"]                      # ready to send
    t += 20
    lines += [f"#{t}", "1d"]                      # ready for data
    byte = 0x48
    t += 20
    for bit in range(8):
        lines += [f"#{t}", "0c", "1d"]
        t += 50
        if not (byte >> bit) & 1:
            lines += [f"#{t}", "0d"]
        t += 25
        lines += [f"#{t}", "1c"]
        t += 40
    lines += [f"#{t}", "0c", "1d"]
    t += 20
    lines += [f"#{t}", "0d"]                      # handshake
    t += 100
    lines += [f"#{t}", "1a", "1c", "1d"]
    return "\n".join(lines) + "\n", t


def run(*args, env=None):
    return subprocess.run([sys.executable, SCRIPT, *map(str, args)], capture_output=True, text=True, check=False,
                          env=env)


def render(tmp_path, *extra, text=None):
    talk, end = talk_trace()
    trace = tmp_path / "t.vcd"
    trace.write_text(text if text is not None else talk)
    out = tmp_path / "t.svg"
    return run(trace, out, *extra), out, end


def tick_labels(svg):
    return [t.text for t in ET.parse(svg).getroot().iter(SVG + "text")
            if t.text and t.text.endswith("µs") and not t.text.startswith("from")]


# CLK toggling every 50 us for `seconds`: as many changes as a long transfer.
def long_trace(seconds):
    lines = ["$timescale 1 us $end", "$var wire 1 a ATN $end", "$var wire 1 c CLK $end",
             "$var wire 1 d DATA $end", "$enddefinitions $end", "#0", "1a", "1c", "1d"]
    for step in range(1, seconds * 20000):
        lines += [f"#{step * 50}", f"{step % 2}c"]
    return "\n".join(lines) + "\n"


def test_one_stepped_line_per_wire(tmp_path):
    result, out, _ = render(tmp_path)
    assert result.returncode == 0, result.stderr
    root = ET.parse(out).getroot()
    names = [t.text for t in root.iter(SVG + "text") if t.text in ("ATN", "CLK", "DATA", "RESET")]
    assert names == ["ATN", "CLK", "DATA", "RESET"]
    lines = list(root.iter(SVG + "polyline"))
    assert len(lines) == 4
    # CLK: 8 bits give 8 releases and 8 assertions after the first release,
    # two points at each step.
    clk_points = lines[1].get("points").split()
    assert len(clk_points) >= 2 + 2 * 17


def test_window_and_bad_window(tmp_path):
    result, out, end = render(tmp_path, "--from", "900", "--to", "1500")
    assert result.returncode == 0, result.stderr
    ticks = [t.text for t in ET.parse(out).getroot().iter(SVG + "text") if t.text and t.text.endswith("µs")]
    assert ticks and all(int(t.split()[0]) <= 600 for t in ticks)
    bad, _, _ = render(tmp_path, "--from", "500", "--to", "400")
    assert bad.returncode != 0
    assert "must come before" in bad.stderr


@pytest.mark.skipif(shutil.which("sigrok-cli") is None, reason="sigrok-cli is not installed")
def test_decoded_bytes_are_labelled(tmp_path):
    result, out, _ = render(tmp_path, "--decode")
    assert result.returncode == 0, result.stderr
    labels = [t.text for t in ET.parse(out).getroot().iter(SVG + "text") if t.text and t.text.startswith("48")]
    assert labels, "sigrok's decoder reads TALK 8 from the trace"


def test_help_is_whole():
    result = run("--help")
    assert result.returncode == 0
    text = result.stdout
    for words in ("--from", "--to", "--all", "--width", "--decode", "20000", "exit status", "examples"):
        assert words in text
    # Every paragraph of the description ends its sentence.
    description = text.split("\n\n")[1:4]
    assert all(paragraph.rstrip().endswith(".") for paragraph in description), description


def test_a_long_trace_gives_a_bounded_window_and_a_small_file(tmp_path):
    trace = tmp_path / "long.vcd"
    trace.write_text(long_trace(5))  # 100000 changes of CLK over 5 s
    out = tmp_path / "long.svg"
    result = run(trace, out)
    assert result.returncode == 0, result.stderr
    assert max(int(t.split()[0]) for t in tick_labels(out)) <= 20000
    assert "from 0 µs to 20000 µs of the trace" in out.read_text()
    # The whole trace: one stroke per drawn position, not per change.
    result = run(trace, out, "--all")
    assert result.returncode == 0, result.stderr
    assert max(int(t.split()[0]) for t in tick_labels(out)) > 4000000
    assert out.stat().st_size < 100_000
    # A window deep inside: its own times, from its start.
    result = run(trace, out, "--from", "3000000", "--to", "3001000")
    assert result.returncode == 0, result.stderr
    assert "from 3000000 µs to 3001000 µs" in out.read_text()
    assert max(int(t.split()[0]) for t in tick_labels(out)) < 1000


def test_a_trace_shorter_than_the_window_ends_where_it_ends(tmp_path):
    result, out, end = render(tmp_path)
    assert result.returncode == 0, result.stderr
    assert f"to {end} µs of the trace" in out.read_text()


def test_other_timescales_give_the_same_picture(tmp_path):
    talk, _ = talk_trace()
    result, out, _ = render(tmp_path)
    microseconds = out.read_text()
    nanoseconds = "\n".join(f"#{int(line[1:]) * 1000}" if line.startswith("#") else line
                            for line in talk.replace("1 us", "1 ns").splitlines()) + "\n"
    result, out, _ = render(tmp_path, text=nanoseconds)
    assert result.returncode == 0, result.stderr
    assert out.read_text() == microseconds


def test_standard_output(tmp_path):
    result, out, _ = render(tmp_path)
    trace = tmp_path / "t.vcd"
    to_stdout = run(trace, "-")
    assert to_stdout.returncode == 0 and to_stdout.stdout == out.read_text()


HEADER = "$timescale 1 us $end\n$var wire 1 c CLK $end\n$enddefinitions $end\n"


@pytest.mark.parametrize("case, trace, args, says", [
    ("missing", None, [], "No such file or directory"),
    ("a directory", "DIR", [], "Is a directory"),
    ("empty", "", [], "no $enddefinitions: not a VCD trace"),
    ("binary", b"\x00\xff\xfe" * 20, [], "not a text line of a VCD trace"),
    ("text", "hello world\n", [], "\"hello\" before $enddefinitions"),
    ("no bus wires", "$var wire 1 x FOO $end\n$enddefinitions $end\n#0\n1x\n", [], "no one-bit wire named ATN"),
    ("header only", HEADER, [], "no time stamp"),
    ("bad time stamp", HEADER + "#0\n1c\n#1x\n", [], "\"#1x\" is not a time stamp"),
    ("time going back", HEADER + "#10\n1c\n#5\n0c\n", [], "the time goes back from 10 us to 5 us"),
    ("bad timescale", HEADER.replace("1 us", "3 weeks") + "#0\n", [], "timescale \"3 weeks\""),
    ("garbage in the body", HEADER + "#0\n1c\nbanana\n", [], "\"banana\" is neither a time stamp"),
    ("window backwards", None, ["--from", "500", "--to", "400"], "--from 500 us must come before --to 400 us"),
    ("window after the end", None, ["--from", "99999999"], "the trace ends at"),
    ("--all and --to", None, ["--all", "--to", "5"], "--all and --to both"),
    ("narrow", None, ["--width", "10"], "--width 10 is not from 300 to 20000"),
    ("not a number", None, ["--to", "soon"], "invalid float value: 'soon'"),
    ("unknown option", None, ["--colour"], "unrecognized arguments: --colour"),
    ("output nowhere", None, ["OUT:missing/dir/x.svg"], "No such file or directory"),
])
def test_bad_input_is_one_line_and_status_2(tmp_path, case, trace, args, says):
    path = tmp_path / "in.vcd"
    if trace == "DIR":
        path.mkdir()
    elif isinstance(trace, bytes):
        path.write_bytes(trace)
    elif trace is not None:
        path.write_text(trace)
    elif case != "missing":
        path.write_text(talk_trace()[0])
    out = tmp_path / "out.svg"
    if args and args[0].startswith("OUT:"):
        out, args = tmp_path / args[0][4:], []
    result = run(path, out, *args)
    assert result.returncode == 2, (case, result.stderr)
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and "Traceback" not in result.stderr, result.stderr
    assert lines[0].startswith("iec-trace-svg.py: ") and says in lines[0], lines[0]
    assert not out.exists()


def test_decoding_without_sigrok_cli_says_so(tmp_path):
    trace = tmp_path / "t.vcd"
    trace.write_text(talk_trace()[0])
    empty = tmp_path / "bin"
    empty.mkdir()
    result = run(trace, tmp_path / "t.svg", "--decode", env={**os.environ, "PATH": str(empty)})
    assert result.returncode == 1
    assert "--decode needs sigrok-cli" in result.stderr and len(result.stderr.splitlines()) == 1
