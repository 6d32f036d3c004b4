"""PETSCII and the GCR group code on bytes, by the library's own rules."""

import ctypes

from . import _library
from .errors import GcrError

_tables = {}


def _table(direction):
    # The library converts one character at a time; one table of all 256
    # answers lets bytes.translate() do whole buffers, zero bytes included.
    if direction not in _tables:
        library = _library.load()
        convert = library.cbm_petscii2ascii_c if direction == "ascii" else library.cbm_ascii2petscii_c
        _tables[direction] = bytes(convert(bytes([code]))[0] for code in range(256))
    return _tables[direction]


def to_ascii(data):
    """PETSCII bytes as ASCII bytes (codes without a counterpart become '.')."""
    return bytes(data).translate(_table("ascii"))


def to_petscii(data):
    """ASCII bytes (or a str) as PETSCII bytes."""
    if isinstance(data, str):
        data = data.encode("latin-1")
    return bytes(data).translate(_table("petscii"))


def gcr_encode(data):
    """Every 4 data bytes as 5 GCR bytes; the length must be a multiple of 4."""
    data = bytes(data)
    if len(data) % 4:
        raise ValueError(f"GCR encodes groups of 4 bytes; {len(data)} is no multiple of 4")
    library = _library.load()
    out = ctypes.create_string_buffer(len(data) // 4 * 5)
    source = ctypes.create_string_buffer(data, len(data))
    for group in range(len(data) // 4):
        library.gcr_4_to_5_encode(ctypes.addressof(source) + group * 4, ctypes.addressof(out) + group * 5, 4, 5)
    return out.raw


def gcr_decode(data):
    """Every 5 GCR bytes as 4 data bytes; the length must be a multiple of 5.
    Raises GcrError naming the data offsets whose codes were invalid."""
    data = bytes(data)
    if len(data) % 5:
        raise ValueError(f"GCR decodes groups of 5 bytes; {len(data)} is no multiple of 5")
    library = _library.load()
    out = ctypes.create_string_buffer(len(data) // 5 * 4)
    source = ctypes.create_string_buffer(data, len(data))
    bad = []
    for group in range(len(data) // 5):
        error = library.gcr_5_to_4_decode(ctypes.addressof(source) + group * 5, ctypes.addressof(out) + group * 4,
                                          5, 4)
        # Data byte i of the 4 has its two code bits at 2(4-i)+1 and 2(4-i).
        bad += [group * 4 + i for i in range(4) if error & (3 << (2 * (4 - i)))]
    if bad:
        raise GcrError(bad)
    return out.raw
