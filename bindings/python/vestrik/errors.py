"""The exceptions of the module. Every failure of the drive carries its
status, so that a script can tell a missing file from a full disk, and a
failure on the bus carries why it failed (the driver's reason)."""

# Why a bus call failed: vestrik.h's VESTRIK_BUS_* codes.
BUS_OK = 0
BUS_UNKNOWN = 1
BUS_NO_DEVICE = 2
BUS_HOST_LATE = 3
BUS_NO_ACKNOWLEDGE = 4
BUS_TALKER_STOPPED = 5
BUS_LINE_STUCK = 6
BUS_TIMEOUT = 7
BUS_ADAPTER = 8
BUS_INTERRUPTED = 9


class VestrikWarning(UserWarning):
    """What a driver wants the user to know (an unknown configuration key)."""


class VestrikError(Exception):
    """Base of every error the module raises."""


class DriverError(VestrikError):
    """The driver could not be opened: configuration, plugin or adapter.
    result is the library's result; reason what the driver says."""

    def __init__(self, message, result, reason=""):
        super().__init__(message)
        self.result = result
        self.reason = reason


class DriveError(VestrikError):
    """The drive refused: status holds its answer (code 20 and above), or,
    when the answer never came (NoAnswer), bus_error and bus_error_text say
    why the bus call failed."""

    def __init__(self, what, status, advice=""):
        message = f"{what}: {status.text}"
        if status.bus_error and status.bus_error_text and status.bus_error_text not in status.text:
            message += f" ({status.bus_error_text})"
        if advice:
            message += f" (try: {advice})"
        super().__init__(message)
        self.what = what
        self.status = status
        self.advice = advice

    @property
    def code(self):
        return self.status.code

    @property
    def bus_error(self):
        """A BUS_* code: BUS_OK when the drive answered."""
        return self.status.bus_error

    @property
    def bus_error_text(self):
        return self.status.bus_error_text


class NoAnswer(DriveError):
    """A bus step failed: the drive stopped answering (status code -1, or 99
    when the status itself could not be read); bus_error says why."""


class GcrError(VestrikError):
    """Bytes that are no valid GCR: offsets lists the positions of the bad
    codes in the decoded data."""

    def __init__(self, offsets):
        super().__init__(f"invalid GCR codes at data offsets {offsets}")
        self.offsets = offsets
