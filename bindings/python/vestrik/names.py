"""Names on the disk as they are typed and shown, the mapping the vestrik tool
uses: a character stands for the PETSCII byte that looks like it in the
drive's lower-case set, and a character without one is refused rather than
stored as something else.

    a-z            0x41-0x5A   (the plain letters)
    A-Z            0xC1-0xDA   (the shifted letters)
    space to @     unchanged   (digits and the signs PETSCII shares with ASCII)
    [ £ ] ↑ ←      0x5B 0x5C 0x5D 0x5E 0x5F
    U+00A0         0xA0        (the shifted space)

Shown the other way, a byte without a typed form is '?', the drive's pattern
for any one character, so that a name as shown still reaches its file.
(vestrik.to_petscii and to_ascii keep the library's byte rules.)
"""

SHIFTED_SPACE = 0xA0

_SIGNS = {"[": 0x5B, "\u00a3": 0x5C, "]": 0x5D, "\u2191": 0x5E, "\u2190": 0x5F, "\u00a0": SHIFTED_SPACE}

# The ASCII characters that look like one of the signs, for the advice.
_LOOKALIKES = {
    "\\": "for the pound sign use \u00a3 (U+00A3)",
    "^": "for the up arrow use \u2191 (U+2191)",
    "_": "for the left arrow use \u2190 (U+2190)",
    "{": "PETSCII has no braces; [ and ] stand for themselves",
    "}": "PETSCII has no braces; [ and ] stand for themselves",
}


# Typed character (its code) -> PETSCII byte, and back.
_TO_DISK = {code: code for code in range(0x20, 0x41)}
_TO_DISK.update({ord("a") + index: 0x41 + index for index in range(26)})
_TO_DISK.update({ord("A") + index: 0xC1 + index for index in range(26)})
_TO_DISK.update({ord(character): byte for character, byte in _SIGNS.items()})
_SHOWN = ["?"] * 256
for _code, _byte in _TO_DISK.items():
    _SHOWN[_byte] = " " if _byte == SHIFTED_SPACE else chr(_code)
del _code, _byte


def name_to_bytes(text, what="the name"):
    """The PETSCII bytes of a name (or a DOS command) typed as a str. Raises
    ValueError naming the first character without a PETSCII form and its
    position (from 1); give such names as bytes."""
    data = bytearray()
    for position, character in enumerate(text, 1):
        byte = _TO_DISK.get(ord(character))
        if byte is None:
            advice = _LOOKALIKES.get(character)
            raise ValueError(f"{what} {text!r} holds {character!r} (U+{ord(character):04X}) at position "
                             f"{position}, which has no PETSCII form{f' ({advice})' if advice else ''}; "
                             f"the letters, digits, the signs from space to @, [ ] \u00a3 \u2191 \u2190 and the "
                             f"shifted space U+00A0 stand for themselves, other bytes go as bytes")
        data.append(byte)
    return bytes(data)


def name_from_bytes(data):
    """PETSCII bytes as the tool shows them: '?' for a byte without a typed
    form, a blank for the shifted space."""
    return "".join(_SHOWN[byte] for byte in bytes(data))


# What the drive takes as part of a command or a pattern inside a new name.
_FORBIDDEN = {
    ord("*"): "the drive takes it as a pattern for any rest of a name",
    ord("?"): "the drive takes it as a pattern for any one character",
    ord(","): "the drive takes what follows as the file type and mode",
    ord(":"): "the drive takes what stands before it as the drive number",
    ord("="): "the drive takes it as the separator of the two names of a rename or copy",
    ord('"'): "the listing would end the name there",
    0x0D: "the drive takes it as the end of the command",
}
LONGEST_NAME = 16


def new_name_bytes(name, what="the name"):
    """The bytes of a name for a new file (str as typed, bytes as they are),
    checked as the tool checks it: 1 to 16 bytes, none the drive would read
    as a pattern or a separator. Raises ValueError otherwise."""
    data = name_to_bytes(name, what) if isinstance(name, str) else bytes(name)
    if not data:
        raise ValueError(f"{what} is empty; a name on the disk has 1 to {LONGEST_NAME} characters")
    for position, byte in enumerate(data, 1):
        if byte in _FORBIDDEN:
            raise ValueError(f"{what} {name!r} holds {chr(byte)!r} at position {position} "
                             f"({_FORBIDDEN[byte]}); choose a name without it")
    if len(data) > LONGEST_NAME:
        raise ValueError(f"{what} {name!r} has {len(data)} characters; a name on the disk has at most "
                         f"{LONGEST_NAME}")
    return data


def name_matches(pattern, name):
    """Whether the bytes name match the bytes pattern as the drive matches:
    '*' ends the comparison, '?' matches any one byte."""
    for index, byte in enumerate(pattern):
        if byte == 0x2A:
            return True
        if index >= len(name) or (byte != 0x3F and byte != name[index]):
            return False
    return len(pattern) == len(name)
