"""The wiring guide as someone builds from it: the picture's tables
(plugins/iec/lines/gpio/draw_wiring.py) against the Raspberry Pi's header,
the 7406's pinout and the guide's own tables, and each interface's settings
run as written over the stand-in libgpiod. (That wiring.svg is what the
script draws is IecGpio.WiringPictureIsWhatItsScriptDraws.)"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[3]
SCRIPT = SOURCE / "plugins" / "iec" / "lines" / "gpio" / "draw_wiring.py"
README = SOURCE / "plugins" / "iec" / "README.md"
BUILD = Path(os.environ.get("VESTRIK_TEST_BUILD_DIR", SOURCE / "build"))

sys.path.insert(0, str(SCRIPT.parent))
import draw_wiring as wiring  # noqa: E402 (the script's folder is on the path only now)

# The 40-pin header of every Raspberry Pi since the B+: GPIO number to
# header pin, and the supply pins.
HEADER = {2: 3, 3: 5, 4: 7, 14: 8, 15: 10, 17: 11, 18: 12, 27: 13, 22: 15, 23: 16, 24: 18, 10: 19, 9: 21,
          25: 22, 11: 23, 8: 24, 7: 26, 0: 27, 1: 28, 5: 29, 6: 31, 12: 32, 13: 33, 19: 35, 16: 36, 26: 37,
          20: 38, 21: 40}
POWER = {"3.3 V": {1, 17}, "5 V": {2, 4}, "GND": {6, 9, 14, 20, 25, 30, 34, 39}}
# GPIOs a Pi uses for itself: the ID EEPROM (0, 1), I2C with 1.8 kΩ pull-ups
# on the board (2, 3), the serial console (14, 15).
TAKEN = {0, 1, 2, 3, 14, 15}
# The 7404 family's DIP-14: gate inputs and outputs, ground, supply.
DIP14 = {1: (1, 2), 2: (3, 4), 3: (5, 6), 4: (9, 8), 5: (11, 10), 6: (13, 12)}
BUS = {"SRQ": 1, "GND": 2, "ATN": 3, "CLK": 4, "DATA": 5, "RESET": 6}


def section(title):
    text = README.read_text()
    start = text.index(title)
    return text[start:text.index("\n####", start + 1)]


def table_rows(text):
    return [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in text.splitlines()
            if line.startswith("| ") and not line.startswith("|---")][1:]


def test_the_pi_pins_are_the_headers():
    used = [(gpio, header) for _, _, gpio, header, _ in wiring.WIRES] + list(wiring.INPUTS.values())
    for gpio, header in used:
        assert HEADER[gpio] == header, f"GPIO{gpio} is header pin {HEADER[gpio]}, not {header}"
        assert gpio not in TAKEN, f"GPIO{gpio} is one the Pi uses for itself"
    assert len({gpio for gpio, _ in used}) == len(used), "every wire has GPIOs of its own"
    for rail, pin in wiring.SUPPLY.items():
        assert pin in POWER[rail], f"header pin {pin} is not {rail}"


def test_the_bus_pins_are_the_plugs():
    assert {name: din for name, din, *_ in wiring.WIRES} | {"GND": wiring.GROUND_DIN_PIN} == BUS
    assert wiring.CENTRE_PIN == BUS["RESET"]
    assert set(wiring.SOCKET_ANGLES) | {wiring.CENTRE_PIN} == set(BUS.values())
    # A mirrored plug still fits: the pins' places are symmetric.
    assert sorted(wiring.SOCKET_ANGLES.values()) == sorted((360 - a) % 360 for a in wiring.SOCKET_ANGLES.values())


def test_the_7406_gates_and_srq():
    assert wiring.GATE_PINS == DIP14 and (wiring.CHIP_GROUND, wiring.CHIP_SUPPLY) == (7, 14)
    gates = [gate for gate, _, _ in wiring.GATES]
    assert len(gates) == len(set(gates)) <= 6
    driven = {name for _, role, name in wiring.GATES if role == "drive"}
    read = {name for _, role, name in wiring.GATES if role == "read"}
    assert driven == {"ATN", "CLK", "DATA", "RESET"}
    # What B reads through a gate is what its settings give an input line.
    assert read == set(wiring.INPUTS) == {"CLK", "DATA"}
    b = settings_of(wiring.PANELS[1]["settings"])
    assert {key[:-3].upper() for key in b if key.endswith("_in") and key != "invert_in"} == read
    # SRQ is read, never only driven: B has no gate for it and no srq= key,
    # A reads it back through its own channel when there is one.
    assert "SRQ" not in driven | read and "srq" not in b
    assert wiring.SHIFTER_CHANNELS < len(wiring.WIRES) and wiring.WIRES[wiring.SHIFTER_CHANNELS][0] == "SRQ"
    assert "srq" not in settings_of(wiring.PANELS[0]["settings"])
    assert settings_of(wiring.PANELS[0]["optional"]) == {"srq": "24"}


def settings_of(text):
    return dict(word.split("=", 1) for word in text.split())


def test_the_settings_name_the_tables_gpios():
    for panel in wiring.PANELS:
        keys = settings_of(panel["settings"] + " " + panel.get("optional", ""))
        for name, _, gpio, _, _ in wiring.WIRES:
            if name.lower() in keys:
                assert keys[name.lower()] == str(gpio), (panel["key"], name)
        for name, (gpio, _) in wiring.INPUTS.items():
            if name.lower() + "_in" in keys:
                assert keys[name.lower() + "_in"] == str(gpio)


def test_the_guides_tables_say_what_the_picture_shows():
    a = table_rows(section("#### A:"))
    rows = {}
    for pi, board, plug in a:
        rows[pi] = (board, plug)
    for rail, pin in wiring.SUPPLY.items():
        assert f"pin {pin} ({rail})" in rows, f"A's table lacks the {rail} pin"
    for name, din, gpio, header, _ in wiring.WIRES:
        board, plug = rows[f"pin {header} (GPIO{gpio})"]
        assert plug == f"pin {din} ({name})", name
    assert rows[f"pin {wiring.SUPPLY['GND']} (GND)"][1] == f"pin {wiring.GROUND_DIN_PIN} (GND)"

    b = {pins: to for pins, to in table_rows(section("#### B:"))}
    assert b[f"{wiring.CHIP_SUPPLY} (+5 V)"].startswith(f"Pi pin {wiring.SUPPLY['5 V']} (5 V)")
    assert b[f"{wiring.CHIP_GROUND} (GND)"].startswith(f"Pi pin {wiring.SUPPLY['GND']} (GND)")
    for gate, role, name in wiring.GATES:
        a_pin, y_pin = wiring.GATE_PINS[gate]
        to = b[f"{a_pin} ({gate}A), {y_pin} ({gate}Y)"]
        _, din, gpio, header, _ = next(w for w in wiring.WIRES if w[0] == name)
        if role == "drive":
            assert to == f"{gate}A from Pi pin {header} (GPIO{gpio}); {gate}Y to plug pin {din} ({name})"
        else:
            in_gpio, in_header = wiring.INPUTS[name]
            assert to.startswith(f"{gate}A from plug pin {din} ({name}); {gate}Y to Pi pin {in_header} (GPIO{in_gpio})")
            assert f"{wiring.INPUT_PULL_UP} from {gate}Y to Pi pin {wiring.SUPPLY['3.3 V']} (3.3 V)" in to


def test_the_guide_names_the_swaps_of_a_mirrored_plug():
    said = re.search(r"swaps pins (\d) \((\w+)\) and (\d) \((\w+)\),\s+and (\d) \((\w+)\) and (\d) \((\w+)\)",
                     section("#### The plug"))
    assert said, "the plug section names the pins a mirrored plug swaps"
    pins = [int(said.group(i)) for i in (1, 3, 5, 7)]
    assert [(pins[0], pins[1]), (pins[2], pins[3])] == wiring.mirror_pairs()
    for i in (1, 3, 5, 7):
        assert BUS[said.group(i + 1)] == int(said.group(i))


def test_the_example_is_interface_a():
    text = README.read_text()
    example = text[text.index("### Example: a Raspberry Pi"):text.index("On a Raspberry Pi 1 to 4")]
    keys = dict(line.strip().split("=", 1) for line in example.splitlines()
                if line.startswith("    ") and "=" in line and not line.strip().startswith("#"))
    for key, value in settings_of(wiring.PANELS[0]["settings"]).items():
        assert keys.get(key) == value, key


def run_tool(home, args):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VESTRIK_")}
    env["VESTRIK_HOME"] = str(home)
    env["LD_LIBRARY_PATH"] = str(BUILD / "lib" / "gpiod-standin")
    return subprocess.run([str(BUILD / "bin" / "vestrik"), *args], env=env, capture_output=True, text=True,
                          timeout=60, check=False)


SETTINGS_CASES = [
    ("A", wiring.PANELS[0]["settings"]),
    ("A with SRQ", wiring.PANELS[0]["settings"] + " " + wiring.PANELS[0]["optional"]),
    ("B", wiring.PANELS[1]["settings"]),
    # ATN and RESET read back through their own request, CLK and DATA
    # through the inputs': two calls per look at the wires.
    ("B with a 7407", wiring.PANELS[1]["settings"].replace(" invert_out=yes invert_in=yes", "")),
]


@pytest.mark.parametrize("case, settings", SETTINGS_CASES)
def test_each_interfaces_settings_work_on_a_board_wired_so(case, settings):
    for need in ("bin/vestrik", "lib/libvestrik-iec.so", "lib/gpiod-standin/libgpiod.so.2"):
        if not (BUILD / need).exists():
            pytest.skip(f"{BUILD / need} is not built (lines=gpio needs libgpiod-dev)")
    with tempfile.TemporaryDirectory() as home:
        Path(home, "etc").mkdir()
        lines = "\n".join(settings.split())
        Path(home, "etc", "vestrik.conf").write_text(
            f"[plugins]\ndefault=iec\n\n[iec]\nlocation={BUILD}/lib/libvestrik-iec.so\nlines=gpio\n{lines}\n\n"
            f"[gpiod_standin]\n{lines}\nimage={home}/disk.d64\n")
        formatted = run_tool(home, ["format", "8", "wired,wd"])
        assert formatted.returncode == 0, (case, formatted.stderr)
        listing = run_tool(home, ["dir", "8"])
        assert listing.returncode == 0 and '"wired' in listing.stdout, (case, listing.stdout, listing.stderr)
