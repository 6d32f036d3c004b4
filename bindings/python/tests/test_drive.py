"""Every method of vestrik.Drive against the virtual drive: its main path and
the errors a script meets."""

import ctypes

import pytest

import vestrik


def test_status_of_a_fresh_drive_is_the_dos_message(home):
    with vestrik.Drive(8) as drive:
        status = drive.status()
        assert status.code == 73
        assert not status.is_error
        assert "dos" in status.message
        assert drive.status().text == "00, ok,00,00"


def test_command_gives_the_status_and_raises_for_an_error(drive):
    drive.write("a", b"x")
    status = drive.command("s:a")
    assert (status.code, status.message, status.track) == (1, "files scratched", 1)
    with pytest.raises(vestrik.DriveError) as raised:
        drive.command("x")
    assert raised.value.code == 31
    assert raised.value.status.message == "syntax error"
    assert "check its spelling" in raised.value.advice
    assert drive.command(b"I").code == 0  # bytes go as they are


def test_files_go_to_the_disk_and_back(drive):
    program = bytes(range(256)) * 20
    assert drive.write("game", program).code == 0
    drive.write("notes", b"HELLO\r", type="seq")
    assert drive.read("game") == program
    assert drive.read("notes") == b"HELLO\r"  # the type comes from the directory
    assert drive.read("no*", type="seq") == b"HELLO\r"

    directory = drive.directory()
    assert (directory.name, directory.id, directory.dos_type) == ("test disk", "ab", "2a")
    assert [(e.name, e.type, e.blocks, e.closed, e.locked) for e in directory.entries] == [
        ("game", "prg", 21, True, False), ("notes", "seq", 1, True, False)]
    assert directory.entries[0].name_bytes == b"GAME"
    assert directory.blocks_free == 664 - 22
    assert directory.find("n*").name == "notes"
    assert directory.find("zzz") is None


def test_refusals_raise_with_the_drives_status(drive):
    drive.write("game", b"1")
    with pytest.raises(vestrik.DriveError) as exists:
        drive.write("game", b"2")
    assert exists.value.code == 63
    assert "scratch" in exists.value.advice
    drive.write("game", b"2", replace=True)
    assert drive.read("game") == b"2"

    with pytest.raises(vestrik.DriveError) as missing:
        drive.read("nothing", type="seq")
    assert missing.value.code == 62
    assert str(missing.value).startswith("reading 'nothing' on device 8: 62,file not found,00,00")
    with pytest.raises(vestrik.DriveError) as wrong_type:
        drive.read("game", type="seq")
    assert wrong_type.value.code == 64
    with pytest.raises(ValueError):
        drive.write("x", b"", type="rel")
    with pytest.raises(ValueError):
        drive.read("x", type="exe")
    assert drive.status().code == 0  # no channel was left open


def test_progress_is_reported_and_can_stop_a_transfer(drive):
    seen = []
    drive.write("long", bytes(3000), progress=seen.append)
    assert seen[0] == 0 and seen[-1] == 3000
    seen.clear()
    assert drive.read("long", progress=seen.append) == bytes(3000)
    assert seen[-1] == 3000

    with pytest.raises(KeyboardInterrupt):
        drive.read("long", progress=lambda done: done < 512)
    assert drive.read("long") == bytes(3000)  # the channel was closed


def test_drive_memory_written_and_read(drive):
    drive.memory_write(0x0500, b"\x5a\xa5\x01")
    assert drive.memory_read(0x0500, 3) == b"\x5a\xa5\x01"
    assert drive.memory_read(0xff40, 2) == b"\x0f\xf0"  # the ROM footprint of the 1541-II
    assert drive.memory_read(0x0500, 0) == b""


def test_identify_names_the_model(drive):
    identity = drive.identify()
    assert identity.type == 0  # DEVICE_TYPE_1541
    assert "1541" in identity.name


def test_sectors_written_and_read(drive):
    block = bytes(range(256))
    drive.write_sector(1, 3, block)
    assert drive.read_sector(1, 3) == block
    assert drive.read_sector(18, 0)[:2] == b"\x12\x01"  # the BAM links to the first directory sector
    with pytest.raises(vestrik.DriveError) as beyond:
        drive.read_sector(36, 0)
    assert (beyond.value.code, beyond.value.status.track) == (66, 36)
    with pytest.raises(ValueError):
        drive.write_sector(1, 0, b"short")


def test_no_disk_is_a_drive_error_with_advice(home):
    home.configure(image=False)
    with vestrik.Drive(8) as drive:
        with pytest.raises(vestrik.DriveError) as raised:
            drive.directory()
    assert raised.value.code == 74
    assert "no disk in the drive" in raised.value.advice


def test_no_drive_at_another_device(home):
    with vestrik.Drive(9) as drive:
        assert drive.status().code == 99
        with pytest.raises(vestrik.DriveError) as raised:
            drive.identify()
    assert raised.value.code == 99


def test_driver_closes_on_leaving_also_through_an_exception(home):
    drive = vestrik.Drive(8)
    with pytest.raises(RuntimeError):
        with drive:
            assert drive.status().code == 73
            raise RuntimeError("the script's own failure")
    assert drive._handle is None
    with pytest.raises(ValueError):
        drive.status()
    # Opened again, the virtual drive powers on anew: the DOS message again.
    with vestrik.Drive(8) as again:
        assert again.status().code == 73


def test_missing_configuration_is_a_driver_error(home):
    (home.path / "etc" / "vestrik.conf").unlink()
    with pytest.raises(vestrik.DriverError) as raised:
        vestrik.Drive(8).open()
    assert raised.value.result == 1
    assert "vestrik.conf" in str(raised.value)


def test_library_path_given_explicitly(home):
    import os
    path = os.environ["VESTRIK_LIBRARY"]
    assert isinstance(vestrik.load_library(path), ctypes.CDLL)
    with pytest.raises(OSError) as raised:
        vestrik.load_library("/nonexistent/libvestrik.so")
    assert "VESTRIK_LIBRARY" in str(raised.value)


def test_reset_restarts_the_drive(drive):
    drive.status()
    drive.reset()
    assert drive.status().code == 73


def test_memory_of_an_absent_drive_raises(home):
    with vestrik.Drive(9) as drive:
        for access in (lambda: drive.memory_read(0x0500, 4), lambda: drive.memory_write(0x0500, b"x")):
            with pytest.raises(vestrik.DriveError) as raised:
                access()
            assert raised.value.code == 99
