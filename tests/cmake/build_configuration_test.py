"""The build tree's etc/vestrik.conf: written by configuring when missing,
never written over once the user has changed it (re-running
scripts/quickstart.sh configures again), and naming no drive model."""
import os
import subprocess
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("CMAKE", "cmake")


@pytest.fixture
def tree(tmp_path):
    build = tmp_path / "build"

    def configure():
        result = subprocess.run([CMAKE, "-S", str(SOURCE), "-B", str(build), "-DBUILD_TESTING=OFF",
                                 "-DVESTRIK_BUILD_TOOLS=OFF", "-DVESTRIK_BUILD_BENCH=OFF"],
                                capture_output=True, text=True, timeout=120, check=False)
        assert result.returncode == 0, result.stderr
        return result.stdout

    configure()
    return build, configure


def test_a_fresh_tree_gets_the_virtual_drive_and_no_model(tree):
    build, _ = tree
    text = (build / "etc" / "vestrik.conf").read_text()
    assert "[plugins]\ndefault=vdrive\n" in text
    assert f"location={build}/lib/libvestrik-vdrive.so\n" in text
    assert f"image={build}/var/vdrive.d64\n" in text
    assert "model" not in text, "the image decides the drive model"
    assert (build / "var").is_dir()
    # The name is the one the build gives the plugin.
    built = Path(os.environ.get("VESTRIK_TEST_BUILD_DIR", "")) / "lib" / "libvestrik-vdrive.so"
    if built.parent.is_dir():
        assert built.exists()


def test_configuring_again_keeps_what_the_user_changed(tree):
    build, configure = tree
    configuration = build / "etc" / "vestrik.conf"
    changed = configuration.read_text().replace("vdrive.d64", "mine.d64") + (
        "\n[iec]\nlocation=/somewhere/libvestrik-iec.so\nlines=sim\n")
    configuration.write_text(changed)
    said = configure()
    assert configuration.read_text() == changed
    assert "Keeping" in said and str(configuration) in said


def test_a_file_as_the_build_wrote_it_follows_the_build(tree):
    build, configure = tree
    configuration = build / "etc" / "vestrik.conf"
    fresh = configuration.read_text()
    # Untouched since an earlier version wrote it with a fixed model.
    configuration.write_text(
        "# Written by the build: the virtual drive from this build tree.\n[plugins]\ndefault=vdrive\n\n"
        f"[vdrive]\nlocation={build}/lib/libvestrik-vdrive.so\nimage={build}/var/vdrive.d64\ndevice=8\n"
        "model=1541-II\n")
    configure()
    assert configuration.read_text() == fresh
    # Gone: written again.
    configuration.unlink()
    configure()
    assert configuration.read_text() == fresh
