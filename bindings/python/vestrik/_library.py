"""Finding libvestrik.so and declaring the C functions the module calls.

The library is found as an installed program finds it: by its soname through
the dynamic loader (ctypes.util.find_library, then "libvestrik.so.0"). An
explicit path given to load() wins, then the environment variable
VESTRIK_LIBRARY (a build tree's lib/libvestrik.so, for instance).
"""

import ctypes
import ctypes.util
import os

SONAME = "libvestrik.so.0"

STATUS_TEXT = 128
NAME_BYTES = 16
NAME_TEXT = 65
BLOCK_SIZE = 256

# enum vestrik_disk_result
OK, DRIVE_ERROR, NO_ANSWER, CANCELLED, INVALID, NO_MEMORY = range(6)


class Status(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_int),
        ("track", ctypes.c_int),
        ("sector", ctypes.c_int),
        ("message", ctypes.c_char * STATUS_TEXT),
        ("text", ctypes.c_char * STATUS_TEXT),
        ("bus_error", ctypes.c_int),
        ("bus_error_text", ctypes.c_char * STATUS_TEXT),
    ]


class Name(ctypes.Structure):
    _fields_ = [
        ("length", ctypes.c_uint),
        ("bytes", ctypes.c_ubyte * NAME_BYTES),
        ("text", ctypes.c_char * NAME_TEXT),
        ("behind_quote", ctypes.c_char * NAME_TEXT),
    ]


class Entry(ctypes.Structure):
    _fields_ = [
        ("name", Name),
        ("blocks", ctypes.c_uint),
        ("type", ctypes.c_int),
        ("type_text", ctypes.c_char * 4),
        ("closed", ctypes.c_int),
        ("locked", ctypes.c_int),
    ]


class Header(ctypes.Structure):
    _fields_ = [
        ("name", Name),
        ("id", ctypes.c_char * 8),
        ("dos_type", ctypes.c_char * 8),
        ("has_blocks_free", ctypes.c_int),
        ("blocks_free", ctypes.c_uint),
    ]


PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_size_t, ctypes.c_void_p)

_handle = ctypes.c_void_p
_status = ctypes.POINTER(Status)
_bytes = ctypes.c_void_p
_u8 = ctypes.c_ubyte
_size = ctypes.c_size_t

# name: (result type, argument types)
_PROTOTYPES = {
    "cbm_driver_open_ex": (ctypes.c_int, [ctypes.POINTER(_handle), ctypes.c_char_p]),
    "cbm_driver_close": (None, [_handle]),
    "cbm_get_driver_name_ex": (ctypes.c_char_p, [ctypes.c_char_p]),
    "cbm_lock": (None, [_handle]),
    "cbm_unlock": (None, [_handle]),
    "cbm_reset": (ctypes.c_int, [_handle]),
    "cbm_upload": (ctypes.c_int, [_handle, _u8, ctypes.c_int, _bytes, _size]),
    "cbm_download": (ctypes.c_int, [_handle, _u8, ctypes.c_int, _bytes, _size]),
    "cbm_identify": (ctypes.c_int, [_handle, _u8, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_char_p)]),
    "cbm_petscii2ascii_c": (ctypes.c_char, [ctypes.c_char]),
    "cbm_ascii2petscii_c": (ctypes.c_char, [ctypes.c_char]),
    "gcr_4_to_5_encode": (ctypes.c_int, [_bytes, _bytes, _size, _size]),
    "gcr_5_to_4_decode": (ctypes.c_int, [_bytes, _bytes, _size, _size]),
    "vestrik_disk_status_read": (ctypes.c_int, [_handle, _u8, _status]),
    "vestrik_disk_status_is_error": (ctypes.c_int, [ctypes.c_int]),
    "vestrik_disk_advice": (_size, [ctypes.c_int, ctypes.c_uint, ctypes.c_char_p, _size]),
    "vestrik_disk_command": (ctypes.c_int, [_handle, _u8, _bytes, _size, _status]),
    "vestrik_disk_free": (None, [ctypes.c_void_p]),
    "vestrik_disk_read_file": (ctypes.c_int, [_handle, _u8, _bytes, _size, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(_size),
                                              PROGRESS, ctypes.c_void_p, _status]),
    "vestrik_disk_write_file": (ctypes.c_int, [_handle, _u8, _bytes, _size, ctypes.c_int, _bytes, _size,
                                               PROGRESS, ctypes.c_void_p, _status]),
    "vestrik_disk_directory_read": (ctypes.c_int, [_handle, _u8, ctypes.POINTER(ctypes.c_void_p), _status]),
    "vestrik_disk_directory_parse": (ctypes.c_void_p, [_bytes, _size]),
    "vestrik_disk_directory_free": (None, [ctypes.c_void_p]),
    "vestrik_disk_directory_header": (ctypes.POINTER(Header), [ctypes.c_void_p]),
    "vestrik_disk_directory_count": (_size, [ctypes.c_void_p]),
    "vestrik_disk_directory_entry": (ctypes.POINTER(Entry), [ctypes.c_void_p, _size]),
    "vestrik_disk_name_matches": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
    "vestrik_disk_block_open": (ctypes.c_int, [_handle, _u8, _u8, ctypes.POINTER(ctypes.c_void_p), _status]),
    "vestrik_disk_block_close": (None, [ctypes.c_void_p]),
    "vestrik_disk_block_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, _bytes,
                                               ctypes.POINTER(ctypes.c_int), _status]),
    "vestrik_disk_block_write": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, _bytes, _status]),
}

_loaded = None


def _candidates(path):
    if path:
        yield path
        return
    named = os.environ.get("VESTRIK_LIBRARY")
    if named:
        yield named
        return
    found = ctypes.util.find_library("vestrik")
    if found:
        yield found
    yield SONAME


def load(path=None):
    """The library, loaded once per process: from path when given, else from
    $VESTRIK_LIBRARY, else by its soname as the dynamic loader finds it."""
    global _loaded
    if _loaded is not None and path is None:
        return _loaded
    errors = []
    for candidate in _candidates(path):
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            errors.append(str(error))
            continue
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        _loaded = library
        return library
    raise OSError("libvestrik cannot be loaded (" + "; ".join(errors) + "): install it, or name it with "
                  "VESTRIK_LIBRARY=/path/to/libvestrik.so or vestrik.load_library(path)")
