"""python3 -m vestrik dir [DEVICE]: the directory, as a small demo."""

import argparse
import sys

from . import Drive, VestrikError


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m vestrik", description="A small demo of the vestrik module.")
    parser.add_argument("-a", "--adapter", help="adapter text (default: the configured plugin)")
    commands = parser.add_subparsers(dest="command", required=True)
    listing = commands.add_parser("dir", help="list the disk")
    listing.add_argument("device", nargs="?", type=int, default=8)
    status = commands.add_parser("status", help="the drive's status line")
    status.add_argument("device", nargs="?", type=int, default=8)
    arguments = parser.parse_args(argv)
    try:
        with Drive(arguments.device, adapter=arguments.adapter) as drive:
            if arguments.command == "status":
                print(drive.status().text)
                return 0
            directory = drive.directory()
            print(f'0 "{directory.name:<16}" {directory.id} {directory.dos_type}'.rstrip())
            for entry in directory.entries:
                quoted = f'"{entry.name}"'
                print(f"{entry.blocks:<5}{quoted:<18}{' ' if entry.closed else '*'}{entry.type}"
                      f"{'<' if entry.locked else ''}")
            if directory.blocks_free is not None:
                print(f"{directory.blocks_free} blocks free.")
    except VestrikError as error:
        print(f"vestrik: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
