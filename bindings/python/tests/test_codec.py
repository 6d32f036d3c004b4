"""PETSCII, GCR and the listing parser on plain bytes."""

import pytest

import vestrik


def test_petscii_both_ways():
    assert vestrik.to_petscii("hello, World") == b"HELLO, \xd7ORLD"
    assert vestrik.to_ascii(b"HELLO, \xd7ORLD") == b"hello, World"
    # Zero bytes do not end the text: they convert like any code without a
    # counterpart.
    assert vestrik.to_ascii(b"A\x00B") == b"a.b"


def test_gcr_round_trip_and_invalid_codes():
    data = bytes(range(256))
    encoded = vestrik.gcr_encode(data)
    assert len(encoded) == 320
    assert vestrik.gcr_encode(b"\x00\x00\x00\x00") == b"\x52\x94\xa5\x29\x4a"
    assert vestrik.gcr_decode(encoded) == data
    with pytest.raises(vestrik.GcrError) as raised:
        vestrik.gcr_decode(b"\x00" * 5 + encoded[:5])
    assert raised.value.offsets == [0, 1, 2, 3]
    with pytest.raises(ValueError):
        vestrik.gcr_encode(b"abc")
    with pytest.raises(ValueError):
        vestrik.gcr_decode(b"abcd")


def line(number, text):
    return bytes([1, 1, number & 0xff, number >> 8]) + text + b"\x00"


def test_listing_parsed_from_bytes():
    listing = (b"\x01\x04" + line(0, b'\x12"GAMES           " G1 2A') + line(12, b'   "PACMAN"     PRG<')
               + line(349, b"BLOCKS FREE.") + b"\x00\x00")
    directory = vestrik.directory_from_listing(listing)
    assert (directory.name, directory.id, directory.blocks_free) == ("games", "g1", 349)
    assert directory.entries == [vestrik.Entry("pacman", b"PACMAN", "prg", 12, True, True)]
    assert vestrik.directory_from_listing(listing[:20]).blocks_free is None


def test_listing_shows_what_stands_behind_the_quote():
    listing = (b"\x01\x04" + line(0, b'\x12"GAMES           " G1 2A') + line(1, b'   "PACMAN",8,1      PRG')
               + b"\x00\x00")
    entry = vestrik.directory_from_listing(listing).entries[0]
    assert (entry.name, entry.name_bytes, entry.behind_quote, entry.type) == ("pacman", b"PACMAN", ",8,1", "prg")
