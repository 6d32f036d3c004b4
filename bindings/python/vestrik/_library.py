"""Finding libvestrik.so and declaring the C functions the module calls.

Imported on first use, not by `import vestrik`. The library is found without
starting any program, in this order:

 1. a path given to vestrik.load_library(path);
 2. $VESTRIK_LIBRARY, the path of the library itself;
 3. $VESTRIK_HOME/lib (a build tree or an installed prefix), when the library
    is there;
 4. the soname, libvestrik.so.0, as the dynamic loader finds it
    (LD_LIBRARY_PATH, the loader's cache, the system's directories);
 5. the tree of the `vestrik` tool on PATH (its bin/ beside lib/), where
    `cmake --install` put both;
 6. /usr/local/lib, the default prefix, for an install the loader's cache
    does not know yet.

The configuration is then found as the tool finds it: $VESTRIK_HOME when set,
else the etc/vestrik.conf of the tree the library came from (the variable is
set for this process then), else the library's built-in default.
"""

import ctypes
import os
import sys

SONAME = "libvestrik.so.0"

STATUS_TEXT = 128
NAME_BYTES = 16
NAME_TEXT = 65
BLOCK_SIZE = 256

# enum vestrik_disk_result
OK, DRIVE_ERROR, NO_ANSWER, CANCELLED, INVALID, NO_MEMORY = range(6)

# Why a bus call failed (VESTRIK_BUS_*).
BUS_OK, BUS_UNKNOWN, BUS_NO_DEVICE = 0, 1, 2
BUS_INTERRUPTED = 9
# Notices (VESTRIK_NOTICE_*).
NOTICE_WARNING, NOTICE_WAITING = 1, 2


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
NOTICE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p)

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
    "cbmlibmisc_strfree": (None, [ctypes.c_void_p]),
    "configuration_get_default_filename": (ctypes.c_void_p, []),
    "gcr_4_to_5_encode": (ctypes.c_int, [_bytes, _bytes, _size, _size]),
    "gcr_5_to_4_decode": (ctypes.c_int, [_bytes, _bytes, _size, _size]),
    "vestrik_bus_error": (ctypes.c_int, [_handle, ctypes.c_char_p, _size]),
    "vestrik_bus_error_text": (ctypes.c_char_p, [ctypes.c_int]),
    "vestrik_set_notice_handler": (None, [NOTICE, ctypes.c_void_p]),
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
    "vestrik_disk_block_open": (ctypes.c_int, [_handle, _u8, _u8, ctypes.POINTER(ctypes.c_void_p), _status]),
    "vestrik_disk_block_close": (None, [ctypes.c_void_p]),
    "vestrik_disk_block_read": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, _bytes,
                                               ctypes.POINTER(ctypes.c_int), _status]),
    "vestrik_disk_block_write": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, _bytes, _status]),
}

_loaded = None


def _library_directories(tree):
    """Where an installed tree keeps its libraries (GNU install directories)."""
    multiarch = getattr(sys.implementation, "_multiarch", None)
    names = ["lib", "lib64"] + ([os.path.join("lib", multiarch)] if multiarch else [])
    return [os.path.join(tree, name) for name in names]


def _in_tree(tree):
    for directory in _library_directories(tree):
        path = os.path.join(directory, SONAME)
        if os.path.exists(path):
            return path
    return None


def _tool_tree():
    """The prefix of the `vestrik` tool found on PATH, or None."""
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        tool = os.path.join(directory or ".", "vestrik")
        if os.path.isfile(tool) and os.access(tool, os.X_OK):
            return os.path.dirname(os.path.dirname(os.path.realpath(tool)))
    return None


def _candidates(path):
    """What to dlopen, in order."""
    if path:
        yield path
        return
    named = os.environ.get("VESTRIK_LIBRARY")
    if named:
        yield named
        return
    home = os.environ.get("VESTRIK_HOME")
    found = _in_tree(home) if home else None
    if found:
        yield found
    yield SONAME
    for tree in (_tool_tree(), "/usr/local"):
        found = _in_tree(tree) if tree else None
        if found:
            yield found


def _tree_of(path):
    """The installed or build tree a library file lies in, or None. Links
    are not followed: a tree may link its files from elsewhere."""
    directory = os.path.dirname(os.path.abspath(path))
    for tree in (os.path.dirname(directory), os.path.dirname(os.path.dirname(directory))):
        if directory in _library_directories(tree):
            return tree
    return None


def _loaded_path():
    """The file of the libvestrik this process has loaded, read from the
    process's own map of loaded files; None when it cannot be told."""
    try:
        with open("/proc/self/maps", encoding="utf-8", errors="replace") as maps:
            for line in maps:
                path = "/" + line.rstrip("\n").partition("/")[2]
                if os.path.basename(path).startswith("libvestrik.so"):
                    return path
    except OSError:
        pass
    return None


def _adopt_configuration(tree):
    """As the tool does with its own tree: without VESTRIK_HOME, the tree's
    etc/vestrik.conf is the one to read."""
    if tree is None or os.environ.get("VESTRIK_HOME"):
        return
    if os.path.isfile(os.path.join(tree, "etc", "vestrik.conf")):
        os.environ["VESTRIK_HOME"] = tree


def load(path=None):
    """The library, loaded once per process: from path when given, else as
    the module's documentation says."""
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
        where = candidate if "/" in candidate else _loaded_path()
        _adopt_configuration(_tree_of(where) if where else None)
        _loaded = library
        from . import notices
        notices.install(library, NOTICE)
        return library
    raise OSError("libvestrik cannot be loaded (" + "; ".join(errors) + "): install the project "
                  "(`cmake --install build`), or set VESTRIK_HOME to a build tree or prefix that has "
                  "lib/libvestrik.so.0, or name the library with VESTRIK_LIBRARY=/path/to/libvestrik.so "
                  "or vestrik.load_library(path)")


def text_of(library, pointer):
    """A library-owned heap text as str, freed."""
    if not pointer:
        return None
    try:
        return ctypes.string_at(pointer).decode("utf-8", "replace")
    finally:
        library.cbmlibmisc_strfree(pointer)
