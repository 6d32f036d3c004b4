"""scripts/iec-trace-svg.py: a trace becomes a picture whose wires step
where the trace changes, with the decoded bytes when asked."""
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


def render(tmp_path, *extra):
    text, end = talk_trace()
    trace = tmp_path / "t.vcd"
    trace.write_text(text)
    out = tmp_path / "t.svg"
    result = subprocess.run([sys.executable, SCRIPT, str(trace), str(out), *extra],
                            capture_output=True, text=True, check=False)
    return result, out, end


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
