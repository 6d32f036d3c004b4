"""PETSCII and the GCR group code on bytes, by the library's own rules (the
library is loaded on first use). Names on the disk have a mapping of their
own: vestrik.name_to_bytes and name_from_bytes."""

from .errors import GcrError


def _library():
    from . import _library as library
    return library.load()

_tables = {}


def _table(direction):
    # The library converts one character at a time; one table of all 256
    # answers lets bytes.translate() do whole buffers, zero bytes included.
    if direction not in _tables:
        library = _library()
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


def _groups(data, size, made, convert):
    """Runs convert on every group of size bytes of data, each making made
    bytes; returns what they made and the error value of each group."""
    import ctypes
    data = bytes(data)
    out = ctypes.create_string_buffer(len(data) // size * made)
    source = ctypes.create_string_buffer(data, len(data))
    errors = [convert(ctypes.addressof(source) + group * size, ctypes.addressof(out) + group * made, size, made)
              for group in range(len(data) // size)]
    return out.raw, errors


def gcr_encode(data):
    """Every 4 data bytes as 5 GCR bytes; the length must be a multiple of 4."""
    if len(data) % 4:
        raise ValueError(f"GCR encodes groups of 4 bytes; {len(data)} is no multiple of 4")
    return _groups(data, 4, 5, _library().gcr_4_to_5_encode)[0]


def gcr_decode(data):
    """Every 5 GCR bytes as 4 data bytes; the length must be a multiple of 5.
    Raises GcrError naming the data offsets whose codes were invalid."""
    if len(data) % 5:
        raise ValueError(f"GCR decodes groups of 5 bytes; {len(data)} is no multiple of 5")
    decoded, errors = _groups(data, 5, 4, _library().gcr_5_to_4_decode)
    # Data byte i of the 4 has its two code bits at 2(4-i)+1 and 2(4-i).
    bad = [group * 4 + i for group, error in enumerate(errors) for i in range(4) if error & (3 << (2 * (4 - i)))]
    if bad:
        raise GcrError(bad)
    return decoded
