"""Arguments the drive would take for something else are refused with
ValueError before anything goes over the bus (the bus trace stays as it
was), as the tool refuses them."""

import pytest

import vestrik


@pytest.fixture
def traced(home, tmp_path, monkeypatch):
    """A drive whose every bus call is written to a trace file."""
    trace = tmp_path / "bus.trace"
    monkeypatch.setenv("VESTRIK_TRACE", str(trace))
    with vestrik.Drive(8) as opened:
        opened.command("n:test disk,ab")
        opened.write("there", b"x")
        assert b"listen(8, 15)" in trace.read_bytes()  # the trace sees the bus
        yield opened, trace


REFUSED = [
    ("memory wrapping into zero page", lambda d: d.memory_write(0xFFF0, bytes(64)), "go past $FFFF"),
    ("memory over the device address", lambda d: d.memory_write(0x300, bytes(70000)), "go past $FFFF"),
    ("memory read past the end", lambda d: d.memory_read(0xFFFF, 2), "go past $FFFF"),
    ("memory address beyond", lambda d: d.memory_read(0x10000, 1), "address must be 0 to 65535"),
    ("negative address", lambda d: d.memory_write(-1, b"x"), "address must be 0 to 65535"),
    ("a drive number in a new name", lambda d: d.write("x:y", b"1"), "holds ':' at position 2"),
    ("a pattern in a new name", lambda d: d.write("a*", b"1"), "holds '*'"),
    ("a type in a new name", lambda d: d.write(b"a,s", b"1"), "holds ','"),
    ("a long name", lambda d: d.write("seventeen-letters", b"1"), "has 17 characters"),
    ("an empty name", lambda d: d.write("", b"1"), "is empty"),
    ("a track beyond 32 bits", lambda d: d.read_sector(2 ** 32 + 18, 0), "the track must be 1 to 255"),
    ("track 0", lambda d: d.read_sector(0, 0), "the track must be 1 to 255"),
    ("a sector beyond a byte", lambda d: d.write_sector(18, 256, bytes(256)), "the sector must be 0 to 255"),
    ("an unknown type", lambda d: d.read("there", type="exe"), "unknown file type"),
    ("a character without a PETSCII form", lambda d: d.read("a_b"), "holds '_'"),
]


@pytest.mark.parametrize("what, call, message", REFUSED, ids=[case[0] for case in REFUSED])
def test_refused_before_the_bus(traced, what, call, message):
    drive, trace = traced
    before = trace.read_bytes()
    with pytest.raises(ValueError) as refused:
        call(drive)
    assert message in str(refused.value)
    assert trace.read_bytes() == before, what
    assert drive.memory_read(0x77, 2) == b"\x28\x48"  # the device address is as it was


def test_numbers_that_are_no_whole_numbers(home):
    with pytest.raises(TypeError):
        vestrik.Drive(8.0)
    for device in (7, 31, -1):
        with pytest.raises(ValueError):
            vestrik.Drive(device)
    with vestrik.Drive(8) as drive:
        with pytest.raises(TypeError):
            drive.read_sector(18.5, 0)


def test_the_edges_of_memory_are_taken(traced):
    drive, _ = traced
    assert len(drive.memory_read(0, 0x10000)) == 0x10000
    assert len(drive.memory_read(0xFFFF, 1)) == 1
    drive.memory_write(0x7FF, b"\x5a")
    assert drive.memory_read(0x7FF, 1) == b"\x5a"
