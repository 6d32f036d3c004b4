"""The exceptions of the module. Every failure of the drive carries its
status, so that a script can tell a missing file from a full disk."""


class VestrikError(Exception):
    """Base of every error the module raises."""


class DriverError(VestrikError):
    """The driver could not be opened: configuration, plugin or adapter."""

    def __init__(self, message, result):
        super().__init__(message)
        self.result = result


class DriveError(VestrikError):
    """The drive refused: status holds its answer (code 20 and above)."""

    def __init__(self, what, status, advice=""):
        message = f"{what}: {status.text}"
        if advice:
            message += f" (try: {advice})"
        super().__init__(message)
        self.what = what
        self.status = status
        self.advice = advice

    @property
    def code(self):
        return self.status.code


class NoAnswer(DriveError):
    """A bus step failed: the drive stopped answering (status code -1)."""


class GcrError(VestrikError):
    """Bytes that are no valid GCR: offsets lists the positions of the bad
    codes in the decoded data."""

    def __init__(self, offsets):
        super().__init__(f"invalid GCR codes at data offsets {offsets}")
        self.offsets = offsets
