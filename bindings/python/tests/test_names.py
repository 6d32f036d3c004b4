"""Names as the tool types and shows them, the same mapping in the module:
on plain bytes, and through the drive."""

import pytest

import vestrik

CASES = [
    # typed, on the disk, shown
    ("abc", b"ABC", "abc"),
    ("ABC", b"\xc1\xc2\xc3", "ABC"),
    ("[demo]", b"\x5bDEMO\x5d", "[demo]"),
    ("\u00a3\u2191\u2190", b"\x5c\x5e\x5f", "\u00a3\u2191\u2190"),
    (" !\"#$%&'()*+,-./09:;<=>?@", b" !\"#$%&'()*+,-./09:;<=>?@", " !\"#$%&'()*+,-./09:;<=>?@"),
    ("a\u00a0b", b"A\xa0B", "a b"),
]


@pytest.mark.parametrize("typed, stored, shown", CASES)
def test_names_typed_and_shown(typed, stored, shown):
    assert vestrik.name_to_bytes(typed) == stored
    assert vestrik.name_from_bytes(stored) == shown


def test_bytes_without_a_typed_form_show_as_the_drives_any_character():
    assert vestrik.name_from_bytes(b"\x00\x0d\x61\x7b\x7f\x80\xc0\xdb\xe1\xff") == "?" * 10


@pytest.mark.parametrize("typed, position", [
    ("a\tb", 2), ("x\\", 2), ("_", 1), ("a{", 2), ("a}", 2), ("|", 1), ("~", 1), ("^", 1), ("`", 1),
    ("\u00c4\u00d6\u00dc", 1), ("\u00a3\u00e9", 2)])
def test_characters_without_a_petscii_form_are_refused_by_position(typed, position):
    with pytest.raises(ValueError) as refused:
        vestrik.name_to_bytes(typed)
    assert f"holds {typed[position - 1]!r} (U+{ord(typed[position - 1]):04X}) at position {position}" \
        in str(refused.value)
    assert "bytes" in str(refused.value)


def test_names_through_the_drive(drive):
    for name in ("[demo]", "\u00a3\u2191\u2190", "Mixed Case"):
        drive.write(name, name.encode())
    directory = drive.directory()
    assert [entry.name for entry in directory] == ["[demo]", "\u00a3\u2191\u2190", "Mixed Case"]
    assert directory[1].name_bytes == b"\x5c\x5e\x5f"
    assert drive.read("\u00a3\u2191\u2190") == "\u00a3\u2191\u2190".encode()
    assert directory.find("mixed*") is None  # a-z are not the shifted letters
    assert directory.find("Mixed*").name == "Mixed Case"
    assert directory.find(b"\x5b*").name == "[demo]"
    drive.command("r:[x]=[demo]")
    assert drive.directory()[0].name == "[x]"
    for refused in (lambda: drive.write("my_game", b""), lambda: drive.read("a\\b"),
                    lambda: drive.command("s:a_b")):
        with pytest.raises(ValueError):
            refused()
