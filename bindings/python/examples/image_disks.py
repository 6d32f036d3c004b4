#!/usr/bin/env python3
"""Images one disk after another: for every NAME on the command line the disk
in the drive is read sector by sector into NAME.d64, with a progress line.
Before each disk the script waits for Enter (a line on standard input), so
the next disk can go in. The first error stops the work; the disks imaged
before it are kept.

    python3 image_disks.py [-d DEVICE] [-a ADAPTER] NAME...
"""

import argparse
import sys

import vestrik

TRACKS = 35


def image_disk(drive, name):
    sectors = sum(vestrik.sectors_per_track(track) for track in range(1, TRACKS + 1))
    image = bytearray()
    for track in range(1, TRACKS + 1):
        for sector in range(vestrik.sectors_per_track(track)):
            image += drive.read_sector(track, sector)
        print(f"\r{name}.d64: track {track:2}/{TRACKS}, {len(image) // 256:3}/{sectors} sectors", end="",
              file=sys.stderr, flush=True)
    print(file=sys.stderr)
    with open(f"{name}.d64", "wb") as out:
        out.write(image)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-d", "--device", type=int, default=8)
    parser.add_argument("-a", "--adapter")
    parser.add_argument("names", nargs="+", metavar="NAME")
    arguments = parser.parse_args()
    try:
        with vestrik.Drive(arguments.device, adapter=arguments.adapter) as drive:
            for name in arguments.names:
                print(f"insert the disk for {name} and press Enter", file=sys.stderr)
                if not sys.stdin.readline():
                    print("no more disks", file=sys.stderr)
                    return 1
                image_disk(drive, name)
    except vestrik.VestrikError as error:
        print(f"\nstopped: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
