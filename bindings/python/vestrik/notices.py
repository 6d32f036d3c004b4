"""What a driver has to tell while it works, as the tool shows it: a warning
(an unknown key in the configuration, for instance) becomes a Python warning
of the category vestrik.VestrikWarning, once per text; a wait for something
outside the driver (the image's lock held by another process) is written to
standard error once each time its text changes, and Ctrl-C ends the wait:
the operation then fails with nothing written and KeyboardInterrupt is
raised.

vestrik.set_notice_handler(handler) replaces this: handler(kind, text) is
called with kind "warning" or "waiting"; a true answer to "waiting" asks the
driver to give up the wait. None restores the default.
"""

import sys
import warnings

from .errors import VestrikWarning

_state = {"handler": None, "heard": set(), "last_wait": None, "interrupted": False, "callback": None}

KINDS = {1: "warning", 2: "waiting"}


def _default(kind, text):
    if kind == "warning":
        if text not in _state["heard"]:
            _state["heard"].add(text)
            warnings.warn(text, VestrikWarning)
        return False
    if text != _state["last_wait"]:
        _state["last_wait"] = text
        print(f"vestrik: {text}; Ctrl-C stops waiting", file=sys.stderr, flush=True)
    return False


def _on_notice(_context, kind, text):
    # Nothing may cross back into C; Ctrl-C while the driver waits in this
    # thread arrives here as KeyboardInterrupt, and ends the wait.
    said = text.decode("utf-8", "replace") if text else ""
    name = KINDS.get(kind, "warning")
    try:
        handler = _state["handler"] or _default
        answer = handler(name, said)
        return 1 if name == "waiting" and answer else 0
    except KeyboardInterrupt:
        _state["interrupted"] = True
        return 1
    except BaseException:  # a handler's own failure must not stop the driver
        return 0


def install(library, notice_type):
    """Hands the module's handler to the library (once per loaded library);
    notice_type is the library's callback type for notices."""
    callback = notice_type(_on_notice)
    _state["callback"] = callback  # kept alive as long as the library may call it
    library.vestrik_set_notice_handler(callback, None)


def set_notice_handler(handler):
    """handler(kind, text) -> bool, or None for the default (see the module's
    documentation)."""
    _state["handler"] = handler


def take_interruption():
    """Whether Ctrl-C ended a wait since this was last asked."""
    interrupted = _state["interrupted"]
    _state["interrupted"] = False
    return interrupted
