"""The README's example script (examples/image_disks.py, the same text) and
the module's demo, run as a user runs them."""

import os
import pathlib
import shutil
import subprocess
import sys

from conftest import BUILD

import vestrik

PYTHON = pathlib.Path(__file__).resolve().parents[1]
EXAMPLE = PYTHON / "examples" / "image_disks.py"
README = PYTHON.parents[1] / "README.md"


def run(arguments, cwd, stdin=""):
    environment = dict(os.environ, PYTHONPATH=str(PYTHON))
    return subprocess.run([sys.executable, *arguments], cwd=cwd, input=stdin, capture_output=True, text=True,
                          env=environment, timeout=120)


def test_readme_shows_the_example_as_it_is():
    readme = README.read_text()
    start = readme.index("```python\n", readme.index("examples/image_disks.py")) + len("```python\n")
    assert readme[start:readme.index("```\n", start)] == EXAMPLE.read_text()


def test_example_images_every_disk_named(drive, home, tmp_path):
    drive.write("hello", b"hello world")
    expected = b"".join(drive.read_sector(t, s) for t in range(1, 36) for s in range(vestrik.sectors_per_track(t)))
    drive.close()
    result = run([str(EXAMPLE), "first", "second"], tmp_path, stdin="\n\n")
    assert result.returncode == 0, result.stderr
    assert "second.d64: track 35/35, 683/683 sectors" in result.stderr
    assert (tmp_path / "first.d64").read_bytes() == expected
    assert (tmp_path / "second.d64").read_bytes() == expected


def test_example_stops_at_the_first_error(home, tmp_path):
    home.configure(image=False)
    result = run([str(EXAMPLE), "first", "second"], tmp_path, stdin="\n\n")
    assert result.returncode == 1
    assert "stopped: reading track 1 sector 0 on device 8: 74,drive not ready" in result.stderr
    assert "for second" not in result.stderr
    assert not (tmp_path / "first.d64").exists()


def test_module_demo_lists_the_directory_as_the_tool_does(home, tmp_path, monkeypatch):
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    # Names of every kind a disk holds: from cc1541 where it is installed,
    # with what shows behind the quote, a locked and an unclosed file.
    cc1541 = shutil.which("cc1541")
    (tmp_path / "data").write_bytes(b"hi")
    if cc1541:
        subprocess.run([cc1541, "-q", "-n", "test disk", "-i", "ab", "-f", "abc#a0,8,1", "-w", "data",
                        "-f", "#5c#5e#5fx", "-w", "data", "-f", "locked", "-P", "-w", "data", "-f", "open", "-O",
                        "-w", "data", "-f", "a#01b", "-T", "SEQ", "-w", "data", str(home.image)], check=True,
                       capture_output=True, cwd=tmp_path)
    else:
        with vestrik.Drive(8) as drive:
            drive.command("n:test disk,ab")
            drive.write("\u00a3\u2191\u2190x", b"hi")
    tool = subprocess.run([str(BUILD / "bin" / "vestrik"), "dir", "8"], capture_output=True, text=True,
                          timeout=60)
    result = run(["-m", "vestrik", "dir", "8"], tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout == tool.stdout
    assert '"\u00a3\u2191\u2190x"' in result.stdout
    if cc1541:
        assert '"abc",8,1          prg ' in result.stdout
        assert '"locked"           prg<' in result.stdout
        assert '"open"            *prg ' in result.stdout
        assert '"a?b"              seq ' in result.stdout
    failed = run(["-m", "vestrik", "dir", "9"], tmp_path)
    assert failed.returncode == 1
    assert "vestrik: reading the directory on device 9" in failed.stderr
    assert run(["-m", "vestrik", "dir", "x"], tmp_path).returncode == 2
