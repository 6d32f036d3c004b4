"""Names as the tool types and shows them, the same mapping in the module:
on plain bytes, and through the drive."""

import pytest

import vestrik.names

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


def _tool(home, *arguments):
    import os
    import subprocess
    from conftest import BUILD
    return subprocess.run([str(BUILD / "bin" / "vestrik"), *arguments], capture_output=True, cwd=home.path,
                          env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=60)


def test_the_tool_and_the_module_map_alike(home):
    """Every ASCII character and the Unicode ones near the signs, typed into
    the tool and into the module; every byte shown by both."""
    import json
    (home.path / "data.prg").write_bytes(b"1")
    assert _tool(home, "format", "8", "names,nm").returncode == 0
    characters = [chr(code) for code in range(1, 0x80)] + ["\u00a0", "\u00a3", "\u00a4", "\u00c4", "\u2190",
                                                          "\u2191", "\u2192", "\u2193", "\u03c0"]
    expected = []
    for character in characters:
        typed = "x" + character
        try:
            stored = vestrik.names.new_name_bytes(typed)
        except ValueError:
            stored = None
        written = _tool(home, "write", "8", "data.prg", typed)
        assert written.returncode == (0 if stored else 2), (typed, written.stderr)
        if stored:
            expected.append(stored.partition(b"\xa0")[0])  # the listing's name ends at a shifted space
    # Every byte but those the drive reads as separators, 15 to a name.
    forbidden = b'*?,:="\r\xa0'
    every = bytes(byte for byte in range(1, 256) if byte not in forbidden)
    for start in range(0, len(every), 15):
        name = b"x" + every[start:start + 15]
        assert _tool(home, "write", "--hex", "8", "data.prg", name.hex()).returncode == 0
        expected.append(name)
    listing = json.loads(_tool(home, "dir", "8", "--json").stdout)
    assert [bytes.fromhex(entry["name_hex"]) for entry in listing["files"]] == expected
    assert [entry["name"] for entry in listing["files"]] == [vestrik.name_from_bytes(name) for name in expected]
