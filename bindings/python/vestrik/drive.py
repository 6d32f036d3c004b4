"""A drive on the bus, through the library's drive-level operations.

The library is loaded on first use (vestrik/_library.py says where it is
looked for). Every argument is checked before anything goes over the bus:
a value the drive would take for something else raises ValueError.
"""

import operator

from .errors import DriveError, DriverError, NoAnswer, BUS_INTERRUPTED, BUS_NO_DEVICE
from .names import name_from_bytes, name_matches, name_to_bytes, new_name_bytes

FILE_TYPES = ("del", "seq", "prg", "usr", "rel")
_UNKNOWN_TYPE = -1
FIRST_DEVICE, LAST_DEVICE = 8, 30
MEMORY_SIZE = 0x10000
LAST_TRACK = 255  # what a block command can name
LAST_SECTOR = 255


def _library():
    from . import _library as library
    return library


# Sectors on each track of a 35- or 40-track 1541 disk.
def sectors_per_track(track):
    if track <= 17:
        return 21
    if track <= 24:
        return 19
    if track <= 30:
        return 18
    return 17


class _Record:
    """Fields fixed at creation, compared and shown by value."""
    __slots__ = ()
    _fields = ()
    _defaults = {}

    def __init__(self, *values, **named):
        if len(values) > len(self._fields):
            raise TypeError(f"{type(self).__name__} takes {len(self._fields)} values")
        given = dict(zip(self._fields, values))
        for key, value in named.items():
            if key not in self._fields or key in given:
                raise TypeError(f"{type(self).__name__}: unexpected or repeated field {key!r}")
            given[key] = value
        for field in self._fields:
            if field not in given:
                if field not in self._defaults:
                    raise TypeError(f"{type(self).__name__} needs {field!r}")
                given[field] = self._defaults[field]
            object.__setattr__(self, field, given[field])

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} cannot be changed")

    def _values(self):
        return tuple(getattr(self, field) for field in self._fields)

    def __eq__(self, other):
        return type(self) is type(other) and self._values() == other._values()

    def __hash__(self):
        return hash(self._values())

    def __repr__(self):
        fields = ", ".join(f"{field}={getattr(self, field)!r}" for field in self._fields)
        return f"{type(self).__name__}({fields})"


class Status(_Record):
    """The drive's status line; code -1 when no status came from the drive,
    and then bus_error (a vestrik.BUS_* code) and bus_error_text say why."""
    __slots__ = _fields = ("code", "message", "track", "sector", "text", "bus_error", "bus_error_text")
    _defaults = {"bus_error": 0, "bus_error_text": ""}

    @property
    def is_error(self):
        return _library().load().vestrik_disk_status_is_error(self.code) != 0


class Entry(_Record):
    """A file of the directory. name is as shown and typed ('?' for a byte
    without a typed form, which the drive takes for any one character);
    name_bytes exactly as on the disk; behind_quote what the listing shows
    behind the closing quote (",8,1")."""
    __slots__ = _fields = ("name", "name_bytes", "type", "blocks", "closed", "locked", "behind_quote")
    _defaults = {"behind_quote": ""}


class Directory(_Record):
    """The disk's name and id, its files (iterate it, len() and index it, or
    use entries) and the blocks free (None when the listing did not say)."""
    __slots__ = _fields = ("name", "name_bytes", "id", "dos_type", "blocks_free", "entries")

    def __iter__(self):
        return iter(self.entries)

    def __len__(self):
        return len(self.entries)

    def __getitem__(self, index):
        return self.entries[index]

    def find(self, pattern):
        """The first entry whose name matches pattern as the drive matches
        ("*" ends it, "?" is any one character), or None. A str is typed as
        names are, bytes are the bytes."""
        wanted = name_to_bytes(pattern, "the pattern") if isinstance(pattern, str) else bytes(pattern)
        for entry in self.entries:
            if name_matches(wanted, entry.name_bytes):
                return entry
        return None


class Identity(_Record):
    """type: enum cbm_device_type (-1 when unknown); name: "1541", or
    "*unknown*, footprint=<...>"."""
    __slots__ = _fields = ("type", "name")


def _status(raw):
    return Status(raw.code, raw.message.decode("latin-1"), raw.track, raw.sector, raw.text.decode("latin-1"),
                  raw.bus_error, raw.bus_error_text.decode("utf-8", "replace"))


def _type_number(type):
    if type is None:
        return _UNKNOWN_TYPE
    try:
        return FILE_TYPES.index(type.lower())
    except (ValueError, AttributeError):
        raise ValueError(f"unknown file type {type!r}: one of {', '.join(FILE_TYPES)}") from None


def _name_bytes(name, what="the name"):
    """A name of a file that is there (patterns allowed): a str is typed as
    the tool types names, bytes go as they are."""
    return name_to_bytes(name, what) if isinstance(name, str) else bytes(name)


def _number(value, what, lowest, highest):
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be a whole number, not {value!r}") from None
    if not lowest <= number <= highest:
        raise ValueError(f"{what} must be {lowest} to {highest}, not {number}")
    return number


def _memory_range(address, length):
    address = _number(address, "the drive memory address", 0, MEMORY_SIZE - 1)
    if length > MEMORY_SIZE - address:
        raise ValueError(f"{length} bytes at ${address:04x} go past $FFFF, the end of drive memory (at most "
                         f"{MEMORY_SIZE - address} fit); nothing wraps around into zero page")
    return address


def directory_from_listing(listing):
    """Parses a "$" listing as the drive sends it."""
    import ctypes
    library = _library().load()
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
        name_bytes = bytes(raw.name.bytes[: raw.name.length])
        entries.append(Entry(name_from_bytes(name_bytes), name_bytes, raw.type_text.decode("latin-1"), raw.blocks,
                             bool(raw.closed), bool(raw.locked), raw.name.behind_quote.decode("latin-1")))
    name_bytes = bytes(header.name.bytes[: header.name.length])
    return Directory(name_from_bytes(name_bytes).rstrip(" "), name_bytes, header.id.decode("latin-1"),
                     header.dos_type.decode("latin-1"), header.blocks_free if header.has_blocks_free else None,
                     entries)


class Drive:
    """One drive, with the driver open while the object is used as a context
    manager (closed on leaving it, also through an exception):

        with vestrik.Drive(8) as drive:
            print(drive.status())

    adapter is the adapter text ("vdrive", "vdrive:disk.d64", ":1"; None for
    the configured default); library is an explicit path of libvestrik.so.
    """

    def __init__(self, device=8, adapter=None, library=None):
        self.device = _number(device, "the device", FIRST_DEVICE, LAST_DEVICE)
        self.adapter = adapter
        self._library = _library().load(library)
        self._handle = None

    # -- the driver -------------------------------------------------------

    def open(self):
        import ctypes
        if self._handle is not None:
            return self
        handle = ctypes.c_void_p()
        adapter = self.adapter.encode() if self.adapter is not None else None
        result = self._library.cbm_driver_open_ex(ctypes.byref(handle), adapter)
        if result != 0:
            raise self._driver_error(result, adapter)
        self._handle = handle
        self._library.cbm_lock(self._handle)
        return self

    def _driver_error(self, result, adapter):
        library = _library()
        path = library.text_of(self._library, self._library.configuration_get_default_filename())
        reason = (self._library.cbm_get_driver_name_ex(adapter) or b"").decode("utf-8", "replace")
        message = f"cannot open the driver (result {result}); configuration file read: {path}"
        if self.adapter is not None:
            message += f", adapter text {self.adapter!r}"
        if reason:
            message += f"; the driver says: {reason}"
        message += ("; VESTRIK_HOME=<dir> makes the library read <dir>/etc/vestrik.conf, and `vestrik driver` "
                    "shows what the library finds")
        return DriverError(message, result, reason)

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
        import ctypes
        size = self._library.vestrik_disk_advice(code, self.device, None, 0)
        buffer = ctypes.create_string_buffer(size + 1)
        self._library.vestrik_disk_advice(code, self.device, buffer, size + 1)
        return buffer.value.decode("latin-1")

    def _no_answer_advice(self, status):
        if status.bus_error == BUS_NO_DEVICE:
            return (f"check the device number (`vestrik detect` lists the drives that answer), the cable and the "
                    f"power")
        return f"`vestrik status {self.device}`, then `vestrik reset` if the drive stays silent"

    def _check(self, result, raw, what):
        from . import notices
        library = _library()
        status = _status(raw)
        interrupted = notices.take_interruption()
        if result == library.OK:
            return status
        if result == library.CANCELLED or interrupted or status.bus_error == BUS_INTERRUPTED:
            raise KeyboardInterrupt(what)
        if result == library.DRIVE_ERROR and status.code != 99:
            raise DriveError(f"{what} on device {self.device}", status, self._advice(status.code))
        if result in (library.DRIVE_ERROR, library.NO_ANSWER):
            raise NoAnswer(f"{what} on device {self.device}", status, self._no_answer_advice(status))
        if result == library.NO_MEMORY:
            raise MemoryError(what)
        raise ValueError(f"{what}: invalid arguments")

    @staticmethod
    def _progress(callback):
        library = _library()
        if callback is None:
            return library.PROGRESS()

        def call(done, _context):
            try:
                return 1 if callback(done) is False else 0
            except BaseException:  # nothing may cross back into C
                return 1
        return library.PROGRESS(call)

    def _bus_failure(self, what):
        """After a bus primitive failed: the drive's status when it tells an
        error, else why the bus call failed."""
        import ctypes
        text = ctypes.create_string_buffer(256)
        code = self._library.vestrik_bus_error(self.handle, text, len(text))
        reason = text.value.decode("utf-8", "replace")
        from . import notices
        if notices.take_interruption() or code == BUS_INTERRUPTED:
            raise KeyboardInterrupt(what)
        status = self.status()
        if status.is_error and status.code not in (-1, 99):
            raise DriveError(f"{what} on device {self.device}", status, self._advice(status.code))
        if status.code == 99:
            # The status read failed as well: its own reason, else the first.
            failed = status if status.bus_error else Status(*status._values()[:5], code, reason)
        else:
            failed = Status(-1, "", -1, -1, reason or "the drive did not answer", code, reason)
        raise NoAnswer(f"{what} on device {self.device}", failed, self._no_answer_advice(failed))

    # -- status and commands ----------------------------------------------

    def status(self):
        """The drive's status (never raises for an error code: look at
        status().is_error)."""
        import ctypes
        raw = _library().Status()
        self._library.vestrik_disk_status_read(self.handle, self.device, ctypes.byref(raw))
        return _status(raw)

    def command(self, text):
        """Sends a DOS command (a str is typed as the tool types names and
        commands, bytes go as they are) and returns the status; raises
        DriveError when it is one."""
        import ctypes
        data = _name_bytes(text, "the command")
        raw = _library().Status()
        result = self._library.vestrik_disk_command(self.handle, self.device, data, len(data), ctypes.byref(raw))
        return self._check(result, raw, f"command {text!r}")

    def reset(self):
        if self._library.cbm_reset(self.handle) != 0:
            self._bus_failure("the bus reset")

    # -- files --------------------------------------------------------------

    def directory(self):
        import ctypes
        raw = _library().Status()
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
        import ctypes
        data = _name_bytes(name)
        number = _type_number(type)
        if type is None:
            found = self.directory().find(data)
            type = found.type if found is not None and found.type in FILE_TYPES else "prg"
        raw = _library().Status()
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
        """Writes data as a new file (replace=True replaces one of the name).
        name is checked as the tool checks a new name (1 to 16 characters,
        none of * ? , : = " which the drive would read as a pattern or a
        separator)."""
        import ctypes
        if type not in ("prg", "seq", "usr"):
            raise ValueError(f"files are written as prg, seq or usr, not {type!r}")
        target = (b"@0:" if replace else b"0:") + new_name_bytes(name)
        data = bytes(data)
        raw = _library().Status()
        result = self._library.vestrik_disk_write_file(self.handle, self.device, target, len(target),
                                                       _type_number(type), data, len(data),
                                                       self._progress(progress), None, ctypes.byref(raw))
        return self._check(result, raw, f"writing {name!r}")

    # -- drive memory and identity -------------------------------------------

    def memory_read(self, address, length):
        import ctypes
        length = _number(length, "the length", 0, MEMORY_SIZE)
        address = _memory_range(address, length)
        buffer = ctypes.create_string_buffer(length)
        if length and self._library.cbm_download(self.handle, self.device, address, buffer, length) != length:
            self._bus_failure(f"reading {length} bytes of drive memory at ${address:04x}")
        return buffer.raw

    def memory_write(self, address, data):
        data = bytes(data)
        address = _memory_range(address, len(data))
        if data and self._library.cbm_upload(self.handle, self.device, address, data, len(data)) != len(data):
            self._bus_failure(f"writing {len(data)} bytes of drive memory at ${address:04x}")

    def identify(self):
        import ctypes
        kind = ctypes.c_int(-1)
        name = ctypes.c_char_p()
        if self._library.cbm_identify(self.handle, self.device, ctypes.byref(kind), ctypes.byref(name)) != 0:
            self._bus_failure("identifying the drive")
        return Identity(kind.value, name.value.decode("latin-1") if name.value else "")

    # -- sectors ----------------------------------------------------------------

    def _with_block_channel(self, work, what):
        import ctypes
        raw = _library().Status()
        channel = ctypes.c_void_p()
        result = self._library.vestrik_disk_block_open(self.handle, self.device, 2, ctypes.byref(channel),
                                                       ctypes.byref(raw))
        self._check(result, raw, what)
        try:
            return self._check(work(channel, raw), raw, what)
        finally:
            self._library.vestrik_disk_block_close(channel)

    @staticmethod
    def _block(track, sector):
        return (_number(track, "the track", 1, LAST_TRACK), _number(sector, "the sector", 0, LAST_SECTOR))

    def read_sector(self, track, sector):
        import ctypes
        track, sector = self._block(track, sector)
        block = ctypes.create_string_buffer(_library().BLOCK_SIZE)
        self._with_block_channel(
            lambda channel, raw: self._library.vestrik_disk_block_read(channel, track, sector, block, None,
                                                                       ctypes.byref(raw)),
            f"reading track {track} sector {sector}")
        return block.raw

    def write_sector(self, track, sector, data):
        import ctypes
        track, sector = self._block(track, sector)
        data = bytes(data)
        if len(data) != _library().BLOCK_SIZE:
            raise ValueError(f"a sector holds 256 bytes, not {len(data)}")
        self._with_block_channel(
            lambda channel, raw: self._library.vestrik_disk_block_write(channel, track, sector, data,
                                                                        ctypes.byref(raw)),
            f"writing track {track} sector {sector}")
