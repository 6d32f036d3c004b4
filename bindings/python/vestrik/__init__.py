"""vestrik: Commodore disk drives from Python, through libvestrik.

    import vestrik
    with vestrik.Drive(8) as drive:
        for entry in drive.directory().entries:
            print(entry.name, entry.type, entry.blocks)
"""

from ._library import load as load_library
from .codec import gcr_decode, gcr_encode, to_ascii, to_petscii
from .drive import (FILE_TYPES, Directory, Drive, Entry, Identity, Status, directory_from_listing,
                    sectors_per_track)
from .errors import DriveError, DriverError, GcrError, NoAnswer, VestrikError

__all__ = [
    "Directory", "Drive", "DriveError", "DriverError", "Entry", "FILE_TYPES", "GcrError", "Identity",
    "NoAnswer", "Status", "VestrikError", "directory_from_listing", "gcr_decode", "gcr_encode",
    "load_library", "sectors_per_track", "to_ascii", "to_petscii",
]
