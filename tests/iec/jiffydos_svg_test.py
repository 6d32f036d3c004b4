"""scripts/iec-trace-svg.py on JiffyDOS: the bytes the trace marks are
labelled in their own colour on a band over the wires, beside the command
bytes sigrok's decoder still reads; a trace without marks draws as before."""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
SCRIPT = SOURCE / "scripts" / "iec-trace-svg.py"
BUILD = Path(os.environ.get("VESTRIK_TEST_BUILD_DIR", SOURCE / "build"))
SVG = "{http://www.w3.org/2000/svg}"
JIFFY_GREEN = "#1d7a36"

needs_sigrok = pytest.mark.skipif(shutil.which("sigrok-cli") is None, reason="sigrok-cli is not installed")


def run(*args):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], capture_output=True, text=True, check=False)


def marked_trace(values):
    """Two JiffyDOS bytes as the trace marks them, after a quiet start: the
    span of each, then its value; the last one refused."""
    marks = ["JIFFYDOS"] + [f"JD{b}" for b in range(8)] + ["JDLAST", "JDTAKEN"]
    ids = {name: chr(ord("A") + i) for i, name in enumerate(marks)}
    lines = ["$timescale 1 us $end"]
    lines += [f"$var wire 1 {i} {n} $end" for i, n in (("a", "ATN"), ("c", "CLK"), ("d", "DATA"))]
    lines += [f"$var wire 1 {ids[n]} {n} $end" for n in marks]
    lines += ["$enddefinitions $end", "#0", "1a", "1c", "1d"] + [f"0{ids[n]}" for n in marks]
    t = 1000
    for value, last, taken in values:
        lines += [f"#{t}", "0d", f"1{ids['JIFFYDOS']}"]
        t += 63
        lines += [f"#{t}", "1d", f"0{ids['JIFFYDOS']}"]
        lines += [f"{(value >> b) & 1}{ids[f'JD{b}']}" for b in range(8)]
        lines += [f"{int(last)}{ids['JDLAST']}", f"{int(taken)}{ids['JDTAKEN']}"]
        t += 200
    return "\n".join(lines) + "\n"


def texts(svg, colour):
    return [t.text for t in ET.parse(svg).getroot().iter(SVG + "text") if t.get("fill") == colour]


def bands(svg):
    return [r for r in ET.parse(svg).getroot().iter(SVG + "rect") if r.get("fill") not in ("white", None)]


@needs_sigrok
def test_marked_bytes_are_labelled_in_green_on_bands(tmp_path):
    trace = tmp_path / "t.vcd"
    trace.write_text(marked_trace([(0x41, False, True), (0x0D, True, True), (0x99, False, False)]))
    out = tmp_path / "t.svg"
    result = run(trace, out, "--decode")
    assert result.returncode == 0, result.stderr
    assert texts(out, JIFFY_GREEN) == ["JD 41", "JD 0D EOI", "JD refused"]
    assert len(bands(out)) == 3
    # Without --decode the picture is the wires alone.
    result = run(trace, out)
    assert result.returncode == 0, result.stderr
    assert not texts(out, JIFFY_GREEN) and not bands(out)


def tool_trace(tmp_path, rom):
    """A status read by the tool over the simulated bus (jiffydos=auto, the
    default), the drive with a JiffyDOS ROM or without; the trace's path."""
    for need in ("bin/vestrik", "lib/libvestrik-iec.so"):
        if not (BUILD / need).exists():
            pytest.skip(f"{BUILD / need} is not built")
    home = tmp_path / rom
    (home / "etc").mkdir(parents=True)
    trace = home / "bus.vcd"
    (home / "etc" / "vestrik.conf").write_text(
        f"[plugins]\ndefault=iec\n\n[iec]\nlocation={BUILD / 'lib' / 'libvestrik-iec.so'}\nlines=sim\n"
        f"image={home / 'disk.d64'}\njiffydos-rom={rom}\ntrace={trace}\n")
    status = subprocess.run([str(BUILD / "bin" / "vestrik"), "status", "8"], capture_output=True, text=True,
                            env={**os.environ, "VESTRIK_HOME": str(home)}, check=False)
    assert status.returncode == 0, status.stderr
    assert status.stdout.startswith("73,"), status.stdout
    return trace


@needs_sigrok
def test_a_status_read_over_jiffydos_draws_its_bytes_and_its_frames(tmp_path):
    out = tmp_path / "status.svg"
    result = run(tool_trace(tmp_path, "yes"), out, "--decode", "--width", "6000")
    assert result.returncode == 0, result.stderr
    jiffy = texts(out, JIFFY_GREEN)
    # "73,CBM DOS V2.6 1541,00,00" and its CR, each byte marked.
    assert jiffy[:3] == ["JD 37", "JD 33", "JD 2C"], jiffy
    assert jiffy[-1] == "JD 0D EOI"
    assert len(jiffy) == 27
    # sigrok's decoder still reads the command bytes (TALK 8, secondary 15,
    # UNTALK); what it reads inside the JiffyDOS bytes is noise, left out.
    assert texts(out, "#b05000") == ["48 T8", "6F R?", "5F UNT"]


@needs_sigrok
def test_the_standard_protocol_draws_as_before(tmp_path):
    out = tmp_path / "status.svg"
    result = run(tool_trace(tmp_path, "no"), out, "--decode", "--width", "6000")
    assert result.returncode == 0, result.stderr
    assert not texts(out, JIFFY_GREEN) and not bands(out)
    assert any(text.startswith("37") for text in texts(out, "#b05000"))
