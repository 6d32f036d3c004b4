"""How the module finds the library and the configuration, in fresh
interpreters as a user starts them: importing costs little and loads
nothing, loading starts no other program, and `python3 -m vestrik dir 8`
works with the project installed or with one variable pointing at it."""

import os
import pathlib
import shutil
import subprocess
import sys

from conftest import BUILD

PYTHON = pathlib.Path(__file__).resolve().parents[1]


def python(code_or_arguments, cwd, **environment):
    """Runs a fresh interpreter with the module on its path and no VESTRIK_*
    variable but those given."""
    env = {key: value for key, value in os.environ.items() if not key.startswith("VESTRIK_")}
    env.pop("LD_LIBRARY_PATH", None)
    env.update(PYTHONPATH=str(PYTHON), LC_ALL="C.UTF-8", **environment)
    arguments = ["-c", code_or_arguments] if isinstance(code_or_arguments, str) else code_or_arguments
    return subprocess.run([sys.executable, *arguments], cwd=cwd, capture_output=True, text=True, env=env,
                          timeout=60)


def make_tree(root, disk_name="tree disk"):
    """A tree as `cmake --install` lays it out: bin/vestrik, lib/ (the build's
    libraries), etc/vestrik.conf naming the virtual drive on a fresh disk."""
    (root / "bin").mkdir(parents=True)
    (root / "etc").mkdir()
    shutil.copy(BUILD / "bin" / "vestrik", root / "bin" / "vestrik")
    (root / "lib").symlink_to(BUILD / "lib", target_is_directory=True)
    (root / "etc" / "vestrik.conf").write_text(
        f"[plugins]\ndefault=vdrive\n[vdrive]\nlocation={root / 'lib' / 'libvestrik-vdrive.so'}\n"
        f"image={root / 'disk.d64'}\n")
    formatted = subprocess.run([str(root / "bin" / "vestrik"), "format", "8", f"{disk_name},tr"],
                               capture_output=True, text=True, env={"PATH": "/usr/bin:/bin"}, timeout=60)
    assert formatted.returncode == 0, formatted.stderr
    return root


def test_import_loads_nothing_and_loading_starts_no_program(tmp_path):
    result = python(
        "import sys, os\n"
        "import vestrik\n"
        "heavy = {'ctypes', 'subprocess', 'dataclasses', 'typing', 'argparse', 'inspect'} & set(sys.modules)\n"
        "assert not heavy, heavy\n"
        "def forbidden(*a, **k): raise AssertionError('a program was started')\n"
        "os.fork = os.posix_spawn = os.posix_spawnp = os.execv = os.execve = forbidden\n"
        "vestrik.load_library()\n"
        "assert not {'subprocess', 'ctypes.util'} & set(sys.modules), 'a program could be started'\n"
        "print('loaded')\n", tmp_path, VESTRIK_LIBRARY=str(BUILD / "lib" / "libvestrik.so"))
    assert result.returncode == 0, result.stderr
    assert result.stdout == "loaded\n"


def test_one_variable_points_at_a_tree(tmp_path):
    tree = make_tree(tmp_path / "tree")
    for variable in ("VESTRIK_HOME", "VESTRIK_LIBRARY"):
        value = str(tree) if variable == "VESTRIK_HOME" else str(tree / "lib" / "libvestrik.so.0")
        result = python(["-m", "vestrik", "dir", "8"], tmp_path, **{variable: value, "PATH": "/usr/bin:/bin"})
        assert result.returncode == 0, f"{variable}: {result.stderr}"
        assert result.stdout.startswith('0 "tree disk       " tr'), variable


def test_the_tree_of_the_tool_on_the_path(tmp_path):
    tree = make_tree(tmp_path / "prefix")
    result = python(["-m", "vestrik", "dir", "8"], tmp_path, PATH=f"{tree / 'bin'}:/usr/bin:/bin")
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith('0 "tree disk       " tr')
    assert result.stdout == subprocess.run([str(tree / "bin" / "vestrik"), "dir", "8"], capture_output=True,
                                           text=True, env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"},
                                           timeout=60).stdout


def test_no_library_found_says_how_to_point_at_one(tmp_path):
    result = python(["-m", "vestrik", "dir", "8"], tmp_path, PATH="/nonexistent")
    assert result.returncode == 3
    if "libvestrik cannot be loaded" not in result.stderr:
        return  # installed on this machine where the loader finds it
    assert "VESTRIK_HOME" in result.stderr and "cmake --install" in result.stderr
    assert "Traceback" not in result.stderr


def test_a_driver_that_cannot_open_names_the_file_read(tmp_path):
    home = tmp_path / "home"
    (home / "etc").mkdir(parents=True)
    (home / "etc" / "vestrik.conf").write_text("[plugins]\ndefault=nothing\n")
    result = python(["-m", "vestrik", "dir", "8"], tmp_path, VESTRIK_HOME=str(home),
                    VESTRIK_LIBRARY=str(BUILD / "lib" / "libvestrik.so"))
    assert result.returncode == 3
    assert f"configuration file read: {home / 'etc' / 'vestrik.conf'}" in result.stderr
    assert "None" not in result.stderr
