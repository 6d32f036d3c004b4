// The host's side of drivecode/rawread.s: a whole track (or half-track) as
// the head gives it, for a G64.
//
// Byte ready pauses over a SYNC, so the drive times each SYNC and the host
// writes it back as a run of $FF bytes of that length. The drive has room
// for a few hundred bytes at a time: the host asks for captures one after
// the other, each starting at a SYNC it has seen near the end of the one
// before (the 8 bytes after that SYNC name it; a track has no index) and as
// many bytes on as that capture went (byte ready gives the same bytes after
// a SYNC every turn), until the bytes it started with come round again: one
// turn and a bit. The track then starts at the SYNC after its longest
// stretch without one, where the DOS's format ends a track, so that the
// splice of the turn falls there.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "drivecode/fast_reader.h"
#include "drivecode/session.h"

namespace vestrik::drivecode {

// Bytes as byte ready gave them, and the SYNCs among them (the index of the
// byte after each, 0 < after <= bytes.size()) with their times in the
// drive's rounds of 13 cycles: a capture, or captures put end to end.
struct Capture {
    struct Sync {
        std::size_t after;
        int rounds;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Sync> syncs;
};

// A track put together from captures: the bytes with the SYNCs as $FF runs,
// and where each SYNC run starts and ends.
struct RawTrack {
    struct Sync {
        std::size_t start; // first $FF of the run (delivered ones before the pause included)
        std::size_t after; // the byte after it
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Sync> syncs;
};

// The $FF bytes a SYNC stands for that byte ready did not deliver: from
// its time, the bit cell (µs) and the 1 bits the bytes before it already
// end with.
std::size_t sync_bytes(int rounds, double cell, int ones_before);
// The bit cell of a zone at 300 rpm, µs (16 MHz / (16 - zone) / 4).
double zone_cell(int zone);

// The bytes with their SYNCs written out as $FF runs, timed in cells of
// `cell` µs.
RawTrack expand(const Capture &capture, double cell);

// How far on the bytes from `from` on come round again after a SYNC (one
// turn), or 0 when they have not yet; `compare` bytes must agree.
std::size_t turn_length(const Capture &stream, std::size_t from, std::size_t compare);

// The track of one turn rotated to start at the SYNC after its longest
// stretch without one.
std::vector<std::uint8_t> rotated(const RawTrack &turn);

class RawReader {
  public:
    static constexpr std::size_t request_size = 15;

    RawReader(cbm_handle handle, unsigned char device, std::unique_ptr<Lines> lines);

    int open(vestrik_disk_status &status);
    // The track at half_track (2 = track 1.0, 3 = 1.5, ...) read at zone
    // (0-3). An empty track: no SYNC came within a turn. progress (may be
    // null) hears the bytes captured after each capture; nonzero stops
    // (CANCELLED).
    int read_track(int half_track, int zone, std::vector<std::uint8_t> &track, SectorProgress progress,
                   void *context, vestrik_disk_status &status);
    int close(vestrik_disk_status &status);

    Session &session() { return session_; }
    int captures() const { return captures_; }

  private:
    enum class Reply { captured, not_found, no_sync };
    // How a capture starts: after the first SYNC, after the first SYNC
    // that a header block follows, or after the SYNC the anchor's 8 bytes
    // follow, skip bytes on from it (its own 8 included).
    enum class Start { first_sync = 0, anchor = 1, first_header = 2 };
    int capture(int half_track, int zone, Start start, const std::uint8_t *anchor, std::size_t skip, Reply &reply,
                Capture &out, vestrik_disk_status &status);

    Session session_;
    int captures_ = 0;
};

} // namespace vestrik::drivecode
