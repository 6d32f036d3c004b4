"""A drive on the bus, through the library's drive-level operations."""

import ctypes
from dataclasses import dataclass
from typing import List, Optional

from . import _library
from .codec import to_petscii
from .errors import DriveError, DriverError, NoAnswer

FILE_TYPES = ("del", "seq", "prg", "usr", "rel")
_UNKNOWN_TYPE = -1

# Sectors on each track of a 35- or 40-track 1541 disk.
def sectors_per_track(track):
    if track <= 17:
        return 21
    if track <= 24:
        return 19
    if track <= 30:
        return 18
    return 17


@dataclass(frozen=True)
class Status:
    code: int      # -1 when no status came from the drive
    message: str   # "file not found"
    track: int     # -1 when the line has none
    sector: int
    text: str      # the whole line, "62,file not found,00,00"

    @property
    def is_error(self):
        return _library.load().vestrik_disk_status_is_error(self.code) != 0


@dataclass(frozen=True)
class Entry:
    name: str           # as typed to reach the file
    name_bytes: bytes   # exactly as on the disk
    type: str           # "prg", "seq", "usr", "rel", "del" ("" when not recognised)
    blocks: int
    closed: bool        # False for a file left open ("*")
    locked: bool        # "<"
    behind_quote: str = ""   # what the listing shows behind the closing quote (",8,1")


@dataclass(frozen=True)
class Directory:
    name: str
    name_bytes: bytes
    id: str
    dos_type: str
    blocks_free: Optional[int]   # None when the listing did not say
    entries: List[Entry]

    def find(self, pattern):
        """The first entry whose name matches pattern ("*" ends it, "?" is any
        one character), or None."""
        library = _library.load()
        for entry in self.entries:
            if library.vestrik_disk_name_matches(pattern.encode("latin-1"), entry.name.encode("latin-1")):
                return entry
        return None


@dataclass(frozen=True)
class Identity:
    type: int    # enum cbm_device_type, -1 when unknown
    name: str    # "1541", or "*unknown*, footprint=<...>"


def _status(raw):
    return Status(raw.code, raw.message.decode("latin-1"), raw.track, raw.sector, raw.text.decode("latin-1"))


def _name(raw):
    return raw.text.decode("latin-1"), bytes(raw.bytes[: raw.length])


def _type_number(type):
    if type is None:
        return _UNKNOWN_TYPE
    try:
        return FILE_TYPES.index(type.lower())
    except ValueError:
        raise ValueError(f"unknown file type {type!r}: one of {', '.join(FILE_TYPES)}") from None


def _disk_bytes(name):
    """A name as the drive takes it: a str typed in ASCII is converted to
    PETSCII, bytes go as they are."""
    return to_petscii(name) if isinstance(name, str) else bytes(name)


def directory_from_listing(listing):
    """Parses a "$" listing as the drive sends it."""
    library = _library.load()
    buffer = ctypes.create_string_buffer(bytes(listing), len(listing))
    handle = library.vestrik_disk_directory_parse(buffer, len(listing))
    if not handle:
        raise MemoryError("parsing the listing")
    try:
        return _directory(library, handle)
    finally:
        library.vestrik_disk_directory_free(handle)


def _directory(library, handle):
    header = library.vestrik_disk_directory_header(handle).contents
    entries = []
    for index in range(library.vestrik_disk_directory_count(handle)):
        raw = library.vestrik_disk_directory_entry(handle, index).contents
        name, name_bytes = _name(raw.name)
        entries.append(Entry(name, name_bytes, raw.type_text.decode("latin-1"), raw.blocks, bool(raw.closed),
                             bool(raw.locked), raw.name.behind_quote.decode("latin-1")))
    name, name_bytes = _name(header.name)
    return Directory(name, name_bytes, header.id.decode("latin-1"), header.dos_type.decode("latin-1"),
                     header.blocks_free if header.has_blocks_free else None, entries)


class Drive:
    """One drive, with the driver open while the object is used as a context
    manager (closed on leaving it, also through an exception):

        with vestrik.Drive(8) as drive:
            print(drive.status())

    adapter is the adapter text ("vdrive", "vdrive:disk.d64", ":1"; None for
    the configured default); library is an explicit path of libvestrik.so.
    """

    def __init__(self, device=8, adapter=None, library=None):
        self.device = device
        self.adapter = adapter
        self._library = _library.load(library)
        self._handle = None

    # -- the driver -------------------------------------------------------

    def open(self):
        if self._handle is not None:
            return self
        handle = ctypes.c_void_p()
        adapter = self.adapter.encode() if self.adapter is not None else None
        result = self._library.cbm_driver_open_ex(ctypes.byref(handle), adapter)
        if result != 0:
            raise DriverError(f"cannot open the driver (result {result}): check the configuration file "
                              f"($VESTRIK_HOME/etc/vestrik.conf) and the adapter text {self.adapter!r}; "
                              f"`vestrik driver` shows what the library finds", result)
        self._handle = handle
        self._library.cbm_lock(self._handle)
        return self

    def close(self):
        if self._handle is not None:
            self._library.cbm_unlock(self._handle)
            self._library.cbm_driver_close(self._handle)
            self._handle = None

    def __enter__(self):
        return self.open()

    def __exit__(self, *exception):
        self.close()
        return False

    @property
    def handle(self):
        if self._handle is None:
            raise ValueError("the drive is not open: use it as `with Drive(...) as drive:` or call open()")
        return self._handle

    # -- results ----------------------------------------------------------

    def _advice(self, code):
        size = self._library.vestrik_disk_advice(code, self.device, None, 0)
        buffer = ctypes.create_string_buffer(size + 1)
        self._library.vestrik_disk_advice(code, self.device, buffer, size + 1)
        return buffer.value.decode("latin-1")

    def _check(self, result, raw, what):
        if result == _library.OK:
            return _status(raw)
        status = _status(raw)
        if result == _library.DRIVE_ERROR:
            raise DriveError(f"{what} on device {self.device}", status, self._advice(status.code))
        if result == _library.NO_ANSWER:
            raise NoAnswer(f"{what} on device {self.device}", status,
                           f"`vestrik status {self.device}`, then `vestrik reset`")
        if result == _library.CANCELLED:
            raise KeyboardInterrupt(what)
        if result == _library.NO_MEMORY:
            raise MemoryError(what)
        raise ValueError(f"{what}: invalid arguments")

    @staticmethod
    def _progress(callback):
        if callback is None:
            return _library.PROGRESS()

        def call(done, _context):
            try:
                return 1 if callback(done) is False else 0
            except BaseException:  # nothing may cross back into C
                return 1
        return _library.PROGRESS(call)

    # -- status and commands ----------------------------------------------

    def status(self):
        """The drive's status (never raises for an error code: look at
        status().is_error)."""
        raw = _library.Status()
        self._library.vestrik_disk_status_read(self.handle, self.device, ctypes.byref(raw))
        return _status(raw)

    def command(self, text):
        """Sends a DOS command (a str is converted to PETSCII, bytes go as
        they are) and returns the status; raises DriveError when it is one."""
        data = _disk_bytes(text)
        raw = _library.Status()
        result = self._library.vestrik_disk_command(self.handle, self.device, data, len(data), ctypes.byref(raw))
        return self._check(result, raw, f"command {text!r}")

    def reset(self):
        if self._library.cbm_reset(self.handle) != 0:
            raise NoAnswer("reset", Status(-1, "", -1, -1, "the bus reset failed"))

    # -- files --------------------------------------------------------------

    def directory(self):
        raw = _library.Status()
        handle = ctypes.c_void_p()
        result = self._library.vestrik_disk_directory_read(self.handle, self.device, ctypes.byref(handle),
                                                            ctypes.byref(raw))
        self._check(result, raw, "reading the directory")
        try:
            return _directory(self._library, handle)
        finally:
            self._library.vestrik_disk_directory_free(handle)

    def read(self, name, type=None, progress=None):
        """The whole file as bytes. type is one of FILE_TYPES; None
        takes it from the directory. progress(done) is called as bytes
        arrive; returning False stops the read (KeyboardInterrupt)."""
        if type is None:
            found = self.directory().find(name) if isinstance(name, str) else None
            type = found.type if found is not None and found.type in FILE_TYPES else "prg"
        data = _disk_bytes(name)
        raw = _library.Status()
        received = ctypes.c_void_p()
        size = ctypes.c_size_t()
        callback = self._progress(progress)
        # A relative file opened by its name alone gives its records in order.
        number = _UNKNOWN_TYPE if type == "rel" else _type_number(type)
        result = self._library.vestrik_disk_read_file(self.handle, self.device, data, len(data), number,
                                                      ctypes.byref(received), ctypes.byref(size), callback, None,
                                                      ctypes.byref(raw))
        try:
            content = ctypes.string_at(received, size.value) if received else b""
        finally:
            self._library.vestrik_disk_free(received)
        self._check(result, raw, f"reading {name!r}")
        return content

    def write(self, name, data, type="prg", replace=False, progress=None):
        """Writes data as a new file (replace=True replaces one of the name)."""
        if type not in ("prg", "seq", "usr"):
            raise ValueError(f"files are written as prg, seq or usr, not {type!r}")
        target = (b"@0:" if replace else b"") + _disk_bytes(name)
        data = bytes(data)
        raw = _library.Status()
        result = self._library.vestrik_disk_write_file(self.handle, self.device, target, len(target),
                                                       _type_number(type), data, len(data),
                                                       self._progress(progress), None, ctypes.byref(raw))
        return self._check(result, raw, f"writing {name!r}")

    # -- drive memory and identity -------------------------------------------

    def memory_read(self, address, length):
        buffer = ctypes.create_string_buffer(length)
        if length and self._library.cbm_download(self.handle, self.device, address, buffer, length) != length:
            self._raise_after_failure(f"reading {length} bytes of drive memory at ${address:04x}")
        return buffer.raw

    def memory_write(self, address, data):
        data = bytes(data)
        if data and self._library.cbm_upload(self.handle, self.device, address, data, len(data)) != len(data):
            self._raise_after_failure(f"writing {len(data)} bytes of drive memory at ${address:04x}")

    def identify(self):
        kind = ctypes.c_int(-1)
        name = ctypes.c_char_p()
        if self._library.cbm_identify(self.handle, self.device, ctypes.byref(kind), ctypes.byref(name)) != 0:
            self._raise_after_failure("identifying the drive")
        return Identity(kind.value, name.value.decode("latin-1") if name.value else "")

    def _raise_after_failure(self, what):
        status = self.status()
        if status.is_error:
            raise DriveError(f"{what} on device {self.device}", status, self._advice(status.code))
        raise NoAnswer(f"{what} on device {self.device}", Status(-1, "", -1, -1, "the drive did not answer"))

    # -- sectors ----------------------------------------------------------------

    def _with_block_channel(self, work, what):
        raw = _library.Status()
        channel = ctypes.c_void_p()
        result = self._library.vestrik_disk_block_open(self.handle, self.device, 2, ctypes.byref(channel),
                                                       ctypes.byref(raw))
        self._check(result, raw, what)
        try:
            return self._check(work(channel, raw), raw, what)
        finally:
            self._library.vestrik_disk_block_close(channel)

    def read_sector(self, track, sector):
        block = ctypes.create_string_buffer(_library.BLOCK_SIZE)
        self._with_block_channel(
            lambda channel, raw: self._library.vestrik_disk_block_read(channel, track, sector, block, None,
                                                                       ctypes.byref(raw)),
            f"reading track {track} sector {sector}")
        return block.raw

    def write_sector(self, track, sector, data):
        data = bytes(data)
        if len(data) != _library.BLOCK_SIZE:
            raise ValueError(f"a sector holds 256 bytes, not {len(data)}")
        self._with_block_channel(
            lambda channel, raw: self._library.vestrik_disk_block_write(channel, track, sector, data,
                                                                        ctypes.byref(raw)),
            f"writing track {track} sector {sector}")
