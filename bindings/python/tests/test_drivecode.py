"""vestrik.drivecode on the chip-level 1541 of the simulated bus: the fast
sector reader gives what block reads give, the raw reader a whole track, a
program of one's own talks over the link, and a drive that runs no 6502
code is refused."""

import shutil

import pytest

import vestrik
from conftest import BUILD

SAMPLE = BUILD / "share" / "vestrik" / "sample.d64"
ECHO = BUILD / "tests" / "drivecode" / "echo.bin"  # tests/drivecode/echo.s, loaded at $0300


@pytest.fixture
def chip(home):
    """The chip-level 1541 on the sample disk."""
    shutil.copyfile(SAMPLE, home.image)
    (home.path / "etc" / "vestrik.conf").write_text(
        "[plugins]\ndefault=iec\n\n[iec]\n"
        f"location={BUILD / 'lib' / 'libvestrik-iec.so'}\nlines=sim\nkind=1541-chip\nimage={home.image}\n")
    with vestrik.Drive(8) as drive:
        drive.status()  # the power-on message
        yield drive


def test_the_fast_reader_gives_what_block_reads_give(chip):
    expected = [chip.read_sector(18, sector) for sector in range(19)]
    with vestrik.FastReader(chip) as reader:
        sectors = reader.read_track(18)
        done = []
        reader.read_track(1, progress=done.append)
    assert [s.data for s in sectors] == expected
    assert {(s.code, s.delivered, s.status.text) for s in sectors} == {(0, True, "00, ok,00,00")}
    assert done == list(range(1, 22))
    assert chip.status().code == 0  # the DOS has the drive again


def test_a_wrong_id_is_the_dos_29(chip):
    with vestrik.FastReader(chip) as reader:
        sectors = reader.read_track(17, id=b"zz", retries=0)
    assert {(s.code, s.delivered) for s in sectors} == {(29, True)}
    assert sectors[0].status.message == "disk id mismatch"


def test_the_raw_reader_gives_a_turn_of_the_track(chip):
    with vestrik.RawReader(chip) as reader:
        track = reader.read_track(36)  # track 18
    # 19 sectors, each a header and a data block after a SYNC, in a turn of
    # the DOS's 7142 bytes.
    assert len(track) == 7142
    assert track.startswith(b"\xff" * 5)
    assert track.count(b"\xff\x52") == 19 and track.count(b"\xff\x55") == 19


def test_a_program_of_ones_own_over_the_link(chip):
    code = ECHO.read_bytes()
    vestrik.drivecode.upload(chip, 0x0300, code)
    assert chip.memory_read(0x0300, len(code)) == code
    vestrik.drivecode.execute(chip, 0x0300)
    with vestrik.drivecode.Link(chip) as link:
        link.send([0x10, 5, 0, 7])  # echo 5 bytes from 7 on, step 3
        assert link.receive(6, 0x0800 - 6) == bytes([1, 7, 10, 13, 16, 19])
        link.send([0, 0, 0, 0])  # back to the DOS
    assert 0 < vestrik.drivecode.link_byte_time() < 200e-6
    assert chip.status().code in (0, 73)


def test_a_drive_that_runs_no_code_is_refused(home):
    with vestrik.Drive(8) as drive:
        drive.status()
        with pytest.raises(vestrik.NoAnswer) as refused:
            vestrik.FastReader(drive)
        assert "did not start the program" in str(refused.value)
