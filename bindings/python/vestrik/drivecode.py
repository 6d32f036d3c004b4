"""Drive programs: 6502 code run in a 1541-family drive, and the library's
two readers built on them (include/vestrik_drivecode.h).

    with vestrik.Drive(8) as drive, vestrik.FastReader(drive) as reader:
        for sector in reader.read_track(18):
            print(sector.code, sector.data[:2])

What it takes: the iec plugin (on GPIO or its simulated bus, where
kind=1541-chip runs the programs) and a 1541, 1570 or 1571 alone on the
bus. While a program runs, open no channel of the drive; closing the reader
or the link gives the drive back to its DOS. A drive that runs no 6502 code
(a virtual drive, an SD card drive) raises NoAnswer at the start.
"""

from .drive import _Record, _library, _number, _status

SECTOR_BYTES = 256
LONGEST_TRACK = 3 * 7928  # bytes a buffer takes for any track


_declared = None
_Sector = None


def _declare():
    """The library, with the prototypes of the drive program functions set
    (once)."""
    import ctypes
    global _declared, _Sector
    lib = _library()
    library = lib.load()
    if _declared is library:
        return library
    if _Sector is None:
        class Sector(ctypes.Structure):  # struct vestrik_fast_sector
            _fields_ = [("code", ctypes.c_int), ("delivered", ctypes.c_int), ("attempts", ctypes.c_int),
                        ("first_code", ctypes.c_int), ("data", ctypes.c_ubyte * SECTOR_BYTES),
                        ("status", lib.Status), ("first", lib.Status)]
        _Sector = Sector
    handle, status, size, pointer = ctypes.c_void_p, ctypes.POINTER(lib.Status), ctypes.c_size_t, ctypes.c_void_p
    u8, uint, out = ctypes.c_ubyte, ctypes.c_uint, ctypes.POINTER(ctypes.c_void_p)
    prototypes = {
        "vestrik_drive_code_upload": [handle, u8, uint, pointer, size, ctypes.c_int, status],
        "vestrik_drive_code_execute": [handle, u8, uint, status],
        "vestrik_drive_link_open": [handle, u8, uint, out, status],
        "vestrik_drive_link_send": [pointer, pointer, size, status],
        "vestrik_drive_link_receive": [pointer, pointer, size, uint, uint, status],
        "vestrik_drive_link_close": [pointer, uint, status],
        "vestrik_fast_reader_open": [handle, u8, out, status],
        "vestrik_fast_reader_read_track": [pointer, ctypes.c_int, ctypes.c_int, pointer, ctypes.c_int,
                                           ctypes.POINTER(_Sector), lib.PROGRESS, pointer, status],
        "vestrik_fast_reader_close": [pointer, status],
        "vestrik_raw_reader_open": [handle, u8, out, status],
        "vestrik_raw_reader_read_track": [pointer, ctypes.c_int, ctypes.c_int, pointer, size,
                                          ctypes.POINTER(size), lib.PROGRESS, pointer, status],
        "vestrik_raw_reader_close": [pointer, status],
    }
    for name, arguments in prototypes.items():
        function = getattr(library, name)
        function.restype = ctypes.c_int
        function.argtypes = arguments
    library.vestrik_drive_link_byte_time.restype = ctypes.c_longlong
    library.vestrik_drive_link_byte_time.argtypes = []
    _declared = library
    return library


def _address(address):
    return _number(address, "the drive memory address", 0, 0xFFFF)


def upload(drive, address, code, verify=True):
    """Writes code into drive memory at address (M-W); with verify, reads it
    back (M-R) and raises DriveError when it differs."""
    import ctypes
    library = _declare()
    code = bytes(code)
    raw = _library().Status()
    result = library.vestrik_drive_code_upload(drive.handle, drive.device, _address(address), code, len(code),
                                               1 if verify else 0, ctypes.byref(raw))
    drive._check(result, raw, f"uploading {len(code)} bytes of code to ${address:04x}")


def execute(drive, address):
    """Starts the code at address (M-E); the DOS is busy with it until it
    returns."""
    import ctypes
    library = _declare()
    raw = _library().Status()
    result = library.vestrik_drive_code_execute(drive.handle, drive.device, _address(address), ctypes.byref(raw))
    drive._check(result, raw, f"starting the code at ${address:04x}")


def link_byte_time():
    """Seconds the host keeps for one byte of a reply: the link's own limit,
    from the cycle count of the drive's loop."""
    return _declare().vestrik_drive_link_byte_time() / 1e9


class Link:
    """The host's side of the link with a program of one's own that uses
    drivecode/link.inc (a context manager; closing waits for the program to
    let go of the lines, its return to the DOS):

        vestrik.drivecode.upload(drive, 0x0300, code)
        vestrik.drivecode.execute(drive, 0x0300)
        with vestrik.drivecode.Link(drive) as link:
            link.send(b"\\x10...")
            reply = link.receive(337, 0x06AF)
    """

    def __init__(self, drive, timeout=2.0):
        import ctypes
        self._drive = drive
        self._library = _declare()
        self._link = ctypes.c_void_p()
        raw = _library().Status()
        result = self._library.vestrik_drive_link_open(drive.handle, drive.device, int(timeout * 1000),
                                                       ctypes.byref(self._link), ctypes.byref(raw))
        drive._check(result, raw, "waiting for the drive program's hello")

    def send(self, data):
        import ctypes
        data = bytes(data)
        raw = _library().Status()
        result = self._library.vestrik_drive_link_send(self._live(), data, len(data), ctypes.byref(raw))
        self._drive._check(result, raw, f"sending {len(data)} bytes to the drive program")

    def receive(self, length, drive_address, timeout=3.0):
        """length bytes of what the program's link_send sends from
        drive_address on (where the first byte is in drive memory)."""
        import ctypes
        buffer = ctypes.create_string_buffer(length)
        raw = _library().Status()
        result = self._library.vestrik_drive_link_receive(self._live(), buffer, length, _address(drive_address),
                                                          int(timeout * 1000), ctypes.byref(raw))
        self._drive._check(result, raw, f"receiving {length} bytes from the drive program")
        return buffer.raw

    def close(self, timeout=1.0):
        import ctypes
        if not self._link:
            return
        link, self._link = self._link, ctypes.c_void_p()
        raw = _library().Status()
        result = self._library.vestrik_drive_link_close(link, int(timeout * 1000), ctypes.byref(raw))
        self._drive._check(result, raw, "waiting for the drive program to let go of the lines")

    def _live(self):
        if not self._link:
            raise ValueError("the link is closed")
        return self._link

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()
        return False


class FastSector(_Record):
    """A sector as the fast reader judged it: code (the DOS status, 0 when
    read), delivered (data is what a block read hands out: read, or 20, 23,
    29 with bytes), attempts (0: its header never came), first_code, data
    (256 bytes; zeros when not delivered), status and first (the DOS-like
    status lines of the last and the first attempt)."""
    __slots__ = _fields = ("code", "delivered", "attempts", "first_code", "data", "status", "first")


class _Reader:
    _open = _close = None

    def __init__(self, drive):
        import ctypes
        self._drive = drive
        self._library = _declare()
        self._reader = ctypes.c_void_p()
        raw = _library().Status()
        result = getattr(self._library, self._open)(drive.handle, drive.device, ctypes.byref(self._reader),
                                                    ctypes.byref(raw))
        drive._check(result, raw, self._starting)

    def close(self):
        """Ends the program and gives the drive back to the DOS."""
        import ctypes
        if not self._reader:
            return
        reader, self._reader = self._reader, ctypes.c_void_p()
        raw = _library().Status()
        result = getattr(self._library, self._close)(reader, ctypes.byref(raw))
        self._drive._check(result, raw, "ending the drive program")

    def _live(self):
        if not self._reader:
            raise ValueError("the reader is closed")
        return self._reader

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        import ctypes
        if exception[0] is None:
            self.close()
        elif self._reader:
            reader, self._reader = self._reader, ctypes.c_void_p()
            getattr(self._library, self._close)(reader, None)
        return False


class FastReader(_Reader):
    """The library's sector reader in the drive (a context manager)."""
    _open, _close = "vestrik_fast_reader_open", "vestrik_fast_reader_close"
    _starting = "starting the fast reader"

    def read_track(self, track, sectors=None, id=None, retries=3, progress=None):
        """The sectors of a track (sectors: how many, default the 1541's
        count for the track), each a FastSector. id: the two ID bytes
        the headers must carry (default: as track 18's headers have it).
        progress(done) after each sector; returning False stops it
        (KeyboardInterrupt)."""
        import ctypes
        from .drive import sectors_per_track
        track = _number(track, "the track", 1, 42)
        count = sectors_per_track(track) if sectors is None else _number(sectors, "the sector count", 1, 24)
        wanted_id = None
        if id is not None:
            id = bytes(id)
            if len(id) != 2:
                raise ValueError(f"an ID is two bytes, not {len(id)}")
            wanted_id = ctypes.create_string_buffer(id, 2)
        out = (_Sector * count)()
        raw = _library().Status()
        result = self._library.vestrik_fast_reader_read_track(self._live(), track, count, wanted_id,
                                                              _number(retries, "retries", 0, 100), out,
                                                              self._drive._progress(progress), None,
                                                              ctypes.byref(raw))
        self._drive._check(result, raw, f"reading track {track}")
        return [FastSector(s.code, bool(s.delivered), s.attempts, s.first_code, bytes(s.data), _status(s.status),
                           _status(s.first)) for s in out]


class RawReader(_Reader):
    """The library's raw track reader in the drive (a context manager)."""
    _open, _close = "vestrik_raw_reader_open", "vestrik_raw_reader_close"
    _starting = "starting the raw track reader"

    def read_track(self, half_track, zone=-1, progress=None):
        """One turn of the track at half_track (2 = track 1, 3 = track 1.5,
        up to 85) as GCR bytes, SYNCs as runs of $FF of the length timed;
        b"" when no SYNC came within a turn. zone: 0 to 3, -1 for the one
        the DOS writes the track at. progress(bytes) after each capture."""
        import ctypes
        half_track = _number(half_track, "the half-track", 2, 85)
        zone = _number(zone, "the zone", -1, 3)
        buffer = ctypes.create_string_buffer(LONGEST_TRACK)
        length = ctypes.c_size_t()
        raw = _library().Status()
        result = self._library.vestrik_raw_reader_read_track(self._live(), half_track, zone, buffer, len(buffer),
                                                             ctypes.byref(length), self._drive._progress(progress),
                                                             None, ctypes.byref(raw))
        self._drive._check(result, raw, f"reading half-track {half_track}")
        return buffer.raw[: length.value]
