"""python3 -m vestrik dir|status [DEVICE]: the directory as `vestrik dir`
lists it, or the drive's status line; the exit statuses are the tool's."""

import sys

from . import Drive, DriverError, VestrikError

USAGE = "usage: python3 -m vestrik [-a ADAPTER] dir|status [DEVICE]"
# The ASCII stand-ins of the three signs where the output is no UTF-8.
_STAND_INS = str.maketrans({"\u00a3": "\\", "\u2191": "^", "\u2190": "_"})


def _shown(text, encoding):
    return text if (encoding or "").lower().replace("-", "") == "utf8" else text.translate(_STAND_INS)


def _padded(text, width):
    return text + " " * max(0, width - len(text))


def listing_lines(directory, encoding="utf-8"):
    """The lines `vestrik dir` prints for a directory."""
    lines = [f'0 "{_padded(_shown(directory.name, encoding), 16)}" {directory.id}'
             + (f" {directory.dos_type}" if directory.dos_type else "")]
    for entry in directory:
        quoted = f'"{_shown(entry.name, encoding)}"{entry.behind_quote}'
        lines.append(f"{entry.blocks:<5}{_padded(quoted, 18)}{' ' if entry.closed else '*'}{entry.type}"
                     f"{'<' if entry.locked else ' '}")
    if directory.blocks_free is not None:
        lines.append(f"{directory.blocks_free} blocks free.")
    return lines


def _arguments(argv):
    # A few words only: argparse would cost more to import than the listing.
    adapter = None
    words = list(argv)
    if words[:1] in (["-a"], ["--adapter"]) and len(words) >= 2:
        adapter, words = words[1], words[2:]
    if not words or words[0] not in ("dir", "status") or len(words) > 2:
        raise ValueError(USAGE)
    device = 8
    if len(words) == 2:
        if not words[1].isdigit():
            raise ValueError(f"the device must be a number from 8 to 30, not {words[1]!r}\n{USAGE}")
        device = int(words[1])
    return adapter, words[0], device


def main(argv=None):
    try:
        adapter, command, device = _arguments(sys.argv[1:] if argv is None else argv)
        with Drive(device, adapter=adapter) as drive:
            if command == "status":
                status = drive.status()
                print(status.text)
                return 1 if status.is_error else 0
            for line in listing_lines(drive.directory(), sys.stdout.encoding):
                print(line)
    except (ValueError, TypeError) as error:
        print(f"vestrik: {error}", file=sys.stderr)
        return 2
    except (DriverError, OSError) as error:  # OSError: no library to load
        print(f"vestrik: {error}", file=sys.stderr)
        return 3
    except VestrikError as error:
        print(f"vestrik: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("vestrik: interrupted", file=sys.stderr)
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
