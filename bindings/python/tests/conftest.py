"""The virtual drive of the build tree, for each test a fresh home: a
configuration naming the plugin and an image of the test's own.

The build tree is named by VESTRIK_BUILD_DIR (ctest sets it); the module
finds that tree's library through VESTRIK_LIBRARY, so that each test's own
VESTRIK_HOME holds only a configuration (test_loading.py runs the other ways
of finding it in fresh interpreters).
"""

import os
import pathlib
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

BUILD = pathlib.Path(os.environ.get("VESTRIK_BUILD_DIR", HERE.parents[2] / "build"))
os.environ.setdefault("VESTRIK_LIBRARY", str(BUILD / "lib" / "libvestrik.so"))

import vestrik  # noqa: E402


class Home:
    def __init__(self, path):
        self.path = path
        self.image = path / "disk.d64"

    def configure(self, image=True, **settings):
        lines = ["[plugins]", "default=vdrive", "", "[vdrive]",
                 f"location={BUILD / 'lib' / 'libvestrik-vdrive.so'}"]
        if image:
            lines.append(f"image={self.image}")
        lines += [f"{key}={value}" for key, value in settings.items()]
        (self.path / "etc").mkdir(exist_ok=True)
        (self.path / "etc" / "vestrik.conf").write_text("\n".join(lines) + "\n")


@pytest.fixture
def home(tmp_path, monkeypatch):
    monkeypatch.setenv("VESTRIK_HOME", str(tmp_path))
    monkeypatch.delenv("VESTRIK_TRACE", raising=False)
    made = Home(tmp_path)
    made.configure()
    return made


@pytest.fixture
def drive(home):
    """An open drive with a freshly formatted disk "test disk", id ab."""
    with vestrik.Drive(8) as opened:
        opened.status()  # the power-on message
        opened.command("n:test disk,ab")
        yield opened
