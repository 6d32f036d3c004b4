"""vestrik: Commodore disk drives from Python, through libvestrik.

    import vestrik
    with vestrik.Drive(8) as drive:
        for entry in drive.directory():
            print(entry.name, entry.type, entry.blocks)

Importing loads nothing: the library is found and loaded on first use
(vestrik/_library.py says where it is looked for).
"""

from . import drivecode
from .codec import gcr_decode, gcr_encode, to_ascii, to_petscii
from .drive import (FILE_TYPES, Directory, Drive, Entry, Identity, Status, directory_from_listing,
                    sectors_per_track)
from .drivecode import FastReader, FastSector, RawReader
from .errors import (BUS_ADAPTER, BUS_HOST_LATE, BUS_INTERRUPTED, BUS_LINE_STUCK, BUS_NO_ACKNOWLEDGE,
                     BUS_NO_DEVICE, BUS_OK, BUS_TALKER_STOPPED, BUS_TIMEOUT, BUS_UNKNOWN, DriveError, DriverError,
                     GcrError, NoAnswer, VestrikError, VestrikWarning)
from .names import name_from_bytes, name_to_bytes
from .notices import set_notice_handler


def load_library(path=None):
    """The library, loaded once per process: from path when given, else as
    vestrik/_library.py says."""
    from . import _library
    return _library.load(path)


__all__ = [
    "BUS_ADAPTER", "BUS_HOST_LATE", "BUS_INTERRUPTED", "BUS_LINE_STUCK", "BUS_NO_ACKNOWLEDGE", "BUS_NO_DEVICE",
    "BUS_OK", "BUS_TALKER_STOPPED", "BUS_TIMEOUT", "BUS_UNKNOWN", "Directory", "Drive", "DriveError",
    "DriverError", "Entry", "FILE_TYPES", "FastReader", "FastSector", "GcrError", "Identity", "NoAnswer",
    "RawReader", "Status", "VestrikError", "VestrikWarning", "directory_from_listing", "drivecode",
    "gcr_decode", "gcr_encode", "load_library", "name_from_bytes", "name_to_bytes", "sectors_per_track",
    "set_notice_handler", "to_ascii", "to_petscii",
]
