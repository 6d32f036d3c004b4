"""The READMEs' commands as a user types them: the iec plugin's walk-through
run line for line on a build laid out as a fresh clone's, its output as
printed there, its picture the one the README shows; and every sigrok-cli
line given beside trace= decodes a trace."""
import os
import re
import shlex
import shutil
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
IEC_README = SOURCE / "plugins" / "iec" / "README.md"
READMES = [SOURCE / "README.md", IEC_README]
BUILD = Path(os.environ.get("VESTRIK_TEST_BUILD_DIR", SOURCE / "build"))
CMAKE = os.environ.get("CMAKE", "cmake")
WALK_THROUGH = "### Trying it in a build tree"

needs_sigrok = pytest.mark.skipif(shutil.which("sigrok-cli") is None, reason="sigrok-cli is not installed")


def code_lines(text):
    """The lines of the indented code blocks, without their indentation."""
    return [line[4:] for line in text.splitlines() if line.startswith("    ")]


def steps(section):
    """[(command, [expected output lines])] from the section's "$ " lines."""
    found = []
    for line in code_lines(section):
        if line.startswith("$ "):
            found.append((line[2:], []))
        elif found:
            found[-1][1].append(line.rstrip())
    return found


def walk_through():
    text = IEC_README.read_text()
    start = text.index(WALK_THROUGH)
    return text[start:text.index("\n## ", start)]


@pytest.fixture
def clone(tmp_path):
    """A source tree as a fresh clone has it after scripts/quickstart.sh: the
    tool in build/bin (a copy, so that it finds this tree's etc/), the
    plugins and the sample disk of the test's build, the configuration the
    build writes, the sources beside it."""
    for need in ("bin/vestrik", "lib/libvestrik-iec.so", "lib/libvestrik-vdrive.so", "share/vestrik/sample.d64"):
        if not (BUILD / need).exists():
            pytest.skip(f"{BUILD / need} is not built")
    root = tmp_path / "clone"
    build = root / "build"
    (build / "bin").mkdir(parents=True)
    shutil.copy2(BUILD / "bin" / "vestrik", build / "bin" / "vestrik")
    for part in ("lib", "share"):
        (build / part).symlink_to(BUILD / part)
    for part in ("tools", "scripts"):
        (root / part).symlink_to(SOURCE / part)
    made = subprocess.run([CMAKE, f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={build / 'lib'}",
                           "-DCMAKE_SHARED_MODULE_SUFFIX=.so", "-P", str(SOURCE / "cmake" / "build_configuration.cmake")],
                          cwd=build, capture_output=True, text=True, check=False)
    assert made.returncode == 0, made.stderr
    assert (build / "etc" / "vestrik.conf").exists()
    return root


def shell(command, cwd):
    env = {k: v for k, v in os.environ.items() if not k.startswith("VESTRIK_")}
    return subprocess.run(["bash", "-c", command + " 2>&1"], cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=120, check=False)


def run_walk_through(clone):
    found = steps(walk_through())
    assert len(found) >= 8, "the walk-through has its commands as '$ ' lines"
    for command, expected in found:
        result = shell(command, clone)
        assert result.returncode == 0, f"$ {command}\n{result.stdout}"
        assert [line.rstrip() for line in result.stdout.splitlines()] == expected, f"$ {command}"


@needs_sigrok
def test_the_walk_through_works_as_written(clone):
    run_walk_through(clone)
    # The configuration the build wrote keeps its own lines beside [iec].
    configuration = (clone / "build" / "etc" / "vestrik.conf").read_text()
    assert "[vdrive]" in configuration and "[iec]" in configuration
    # The picture the README shows is the one its command draws.
    drawn = clone / "build" / "var" / "bus.svg"
    assert drawn.read_text() == (IEC_README.parent / "status-read.svg").read_text(), (
        "plugins/iec/status-read.svg is not what the walk-through draws: run the walk-through and copy "
        "build/var/bus.svg over it")


@needs_sigrok
def test_every_documented_decoder_line_reads_the_trace(clone):
    run_walk_through(clone)
    trace = clone / "build" / "var" / "bus.vcd"
    documented = [(readme, line.removeprefix("$ ")) for readme in READMES for line in code_lines(readme.read_text())
                  if line.removeprefix("$ ").startswith("sigrok-cli ")]
    assert {readme for readme, _ in documented} == set(READMES), "each README gives the decoder line"
    for readme, line in documented:
        words = shlex.split(line.split("|")[0])
        assert words[:2] == ["sigrok-cli", "-I"] and "-i" in words, line
        words[words.index("-i") + 1] = str(trace)  # the only change: this test's trace
        result = subprocess.run(words, capture_output=True, text=True, timeout=60, check=False)
        assert result.returncode == 0, f"{readme.name}: {line}\n{result.stderr}"
        decoded = [text.strip() for text in re.findall(r"^iec-1: (.*)$", result.stdout, re.M)]
        for item in ("48", "T8", "6F", "0D", "EOI", "UNT"):
            assert item in decoded, f"{readme.name}: {line} gives no {item}"
