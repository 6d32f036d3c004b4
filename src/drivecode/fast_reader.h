// The host's side of drivecode/fastread.s: the sectors of a track read from
// the head and judged as the DOS would judge them (sector_decision.h).
//
// For each track the host asks for the sectors it still wants; the drive
// replies with the GCR bytes of the first wanted header it meets and of
// the block after it, so the host gets the sectors in the order they pass
// the head. A sector that fails is asked for again, up to `retries` more
// times; the last attempt counts, as it does for the DOS's own reads.
// Sectors whose header never comes within a turn and a half get 20, a
// track without SYNC 21. A reply that fails its sum is asked for again; a
// transfer that breaks off lets the program give up and starts it again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "drivecode/sector_decision.h"
#include "drivecode/session.h"

namespace vestrik::drivecode {

struct SectorResult {
    int code = 20;          // the DOS status of the last attempt (0 = read)
    bool delivered = false; // data holds the sector as a DOS block read would hand it out
    int attempts = 0;       // replies the sector took (0: its header never came)
    int first_code = 0;     // the status of the first attempt
    std::array<std::uint8_t, sector_size> data{};
};

// Called with how far a read has come (sectors of a track settled, bytes of
// a track captured); nonzero stops it (CANCELLED).
using SectorProgress = int (*)(std::size_t done, void *context);

class FastReader {
  public:
    static constexpr std::size_t request_size = 6;

    FastReader(cbm_handle handle, unsigned char device, std::unique_ptr<Lines> lines);

    int open(vestrik_disk_status &status);
    // Reads sectors 0..sectors-1 (at most 24) of track (1-42). id is the
    // disk ID the headers must carry (BAM $A2, $A3); without one it is the
    // ID two whole headers of track 18 agree on.
    int read_track(int track, int sectors, const std::uint8_t *id, int retries, SectorResult *results,
                   SectorProgress progress, void *context, vestrik_disk_status &status);
    int close(vestrik_disk_status &status);

    Session &session() { return session_; }

  private:
    enum class Reply { found, not_found, no_sync };
    struct Exchange {
        Reply reply = Reply::not_found;
        std::array<std::uint8_t, header_gcr_bytes> header{};
        std::array<std::uint8_t, data_gcr_bytes> data{};
    };
    // One request and its reply, with the link's retries.
    int exchange(int track, std::uint32_t wanted, int budget, Exchange &out, vestrik_disk_status &status);
    int learn_id(vestrik_disk_status &status);

    Session session_;
    std::optional<std::array<std::uint8_t, 2>> id_;
};

} // namespace vestrik::drivecode
