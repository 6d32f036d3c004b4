#include "drivecode/raw_reader.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "disk/text.h"
#include "drivecode/fast_reader.h"
#include "rawread.h"

namespace vestrik::drivecode {
namespace {

constexpr std::uint8_t op_capture = 0x10;
constexpr std::uint8_t st_captured = reply_whole;
constexpr std::uint8_t st_no_sync = 0x03;

constexpr std::size_t anchor_bytes = 8;
// The first GCR byte of a header block (its mark $08).
constexpr std::uint8_t header_gcr_mark = 0x52;
constexpr std::size_t max_syncs = rawread_sync_high - rawread_sync_low;
static_assert(rawread_short_reply == short_reply_address);
constexpr std::size_t data_offset = rawread_data - rawread_reply;

// A SYNC's time counts 13-cycle rounds from the store of the byte before it
// until the byte after it is seen: V is looked at once a round, and where
// in a round that byte comes varies, so a time T gives floor((T - 70) / 13)
// rounds or one more (70: the cycles the loop spends outside the rounds,
// noting the SYNC and getting from a byte ready to its store; on the
// chip-level drive the DOS's 40-bit SYNCs come out at 4-5 rounds at zone 3,
// 5-6 at zone 2, 6 at zone 1, 7 at zone 0, 4-5 on a track 2.6% longer).
// The time taken for rounds x 13 + 72 gives each of those its length with
// either count (70 to 74 would).
constexpr double rounds_cycles = 13;
constexpr double uncounted_cycles = 72;

constexpr double turn_microseconds = 200000; // 300 rpm
constexpr int anchor_attempts = 3;
// SYNCs to pass looking for an anchor: over a turn of the busiest track.
constexpr int anchor_budget = 100;

int trailing_ones(std::uint8_t byte) {
    int ones = 0;
    while (ones < 8 && (byte >> ones) & 1)
        ++ones;
    return ones;
}

} // namespace

double zone_cell(int zone) { return (16.0 - zone) / 4.0; }

std::size_t sync_bytes(int rounds, double cell, int ones_before) {
    // From the byte ready before the SYNC to the one after it: the 1 bits
    // byte ready did not deliver, then the 8 bits of the byte after it.
    const double bits = (rounds * rounds_cycles + uncounted_cycles) / cell;
    auto count = static_cast<long>(std::lround((bits - 8) / 8));
    // A SYNC is 10 ones at least.
    while (ones_before + count * 8 < 10)
        ++count;
    return static_cast<std::size_t>(std::max(count, 1L));
}

RawTrack expand(const Capture &capture, double cell) {
    RawTrack track;
    track.bytes.reserve(capture.bytes.size() + capture.syncs.size() * 8);
    std::size_t next = 0;
    for (std::size_t i = 0; i <= capture.bytes.size(); ++i) {
        while (next < capture.syncs.size() && capture.syncs[next].after < i)
            ++next;
        if (next < capture.syncs.size() && capture.syncs[next].after == i && i > 0) {
            // The 1 bits the delivered bytes already end with.
            const std::size_t end = track.bytes.size();
            int ones = trailing_ones(track.bytes[end - 1]);
            if (ones == 8 && end >= 2)
                ones += trailing_ones(track.bytes[end - 2]);
            std::size_t start = end;
            while (start > 0 && track.bytes[start - 1] == 0xFF)
                --start;
            track.bytes.insert(track.bytes.end(), sync_bytes(capture.syncs[next].rounds, cell, std::min(ones, 9)),
                               0xFF);
            track.syncs.push_back({start, track.bytes.size()});
            ++next;
        }
        if (i < capture.bytes.size())
            track.bytes.push_back(capture.bytes[i]);
    }
    return track;
}

std::size_t turn_length(const Capture &stream, std::size_t from, std::size_t compare) {
    for (const Capture::Sync &sync : stream.syncs) {
        const std::size_t q = sync.after;
        if (q <= from || q + compare > stream.bytes.size())
            continue;
        if (std::equal(stream.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                       stream.bytes.begin() + static_cast<std::ptrdiff_t>(from + compare),
                       stream.bytes.begin() + static_cast<std::ptrdiff_t>(q)))
            return q - from;
    }
    return 0;
}

std::vector<std::uint8_t> rotated(const RawTrack &turn) {
    const std::size_t size = turn.bytes.size();
    if (turn.syncs.empty() || size == 0)
        return turn.bytes;
    // The stretch from each SYNC's end to the next one's start, round the turn.
    std::size_t best_start = turn.syncs.front().start;
    std::size_t longest = 0;
    for (std::size_t k = 0; k < turn.syncs.size(); ++k) {
        const RawTrack::Sync &here = turn.syncs[k];
        const RawTrack::Sync &next = turn.syncs[(k + 1) % turn.syncs.size()];
        const std::size_t stretch = (next.start + size - here.after % size) % size;
        if (stretch > longest) {
            longest = stretch;
            best_start = next.start;
        }
    }
    std::vector<std::uint8_t> out;
    out.reserve(size);
    out.insert(out.end(), turn.bytes.begin() + static_cast<std::ptrdiff_t>(best_start % size), turn.bytes.end());
    out.insert(out.end(), turn.bytes.begin(), turn.bytes.begin() + static_cast<std::ptrdiff_t>(best_start % size));
    return out;
}

RawReader::RawReader(cbm_handle handle, unsigned char device, std::unique_ptr<Lines> lines)
    : session_(handle, device, rawread_program(), std::move(lines)) {}

int RawReader::open(vestrik_disk_status &status) { return session_.start(status); }

int RawReader::close(vestrik_disk_status &status) { return session_.stop(request_size, status); }

int RawReader::capture(int half_track, int zone, Start start, const std::uint8_t *anchor, std::size_t skip,
                       Reply &result, Capture &out, vestrik_disk_status &status) {
    std::uint8_t request[request_size] = {op_capture, static_cast<std::uint8_t>(half_track),
                                          static_cast<std::uint8_t>(zone), static_cast<std::uint8_t>(start)};
    if (anchor != nullptr)
        std::copy_n(anchor, anchor_bytes, request + 4);
    request[12] = static_cast<std::uint8_t>(anchor_budget);
    // The drive counts the anchor's bytes and then the skip.
    const std::size_t passed = skip > anchor_bytes ? skip - anchor_bytes : 0;
    request[13] = static_cast<std::uint8_t>(passed);
    request[14] = static_cast<std::uint8_t>(passed >> 8);
    std::vector<std::uint8_t> reply;
    if (const int exchanged = session_.exchange(request, rawread_reply, reply,
                                                disk::format("capturing half-track %d", half_track), status);
        exchanged != VESTRIK_DISK_OK)
        return exchanged;
    ++captures_;
    if ((reply[0] & reply_status_bits) != st_captured) {
        result = (reply[0] & reply_status_bits) == st_no_sync ? Reply::no_sync : Reply::not_found;
        return VESTRIK_DISK_OK;
    }
    result = Reply::captured;
    const unsigned end = std::min<unsigned>(reply[1] | (reply[2] << 8), 0x07FFu);
    const std::size_t count = end > rawread_data ? end - rawread_data : 0;
    out.bytes.assign(reply.begin() + static_cast<std::ptrdiff_t>(data_offset),
                     reply.begin() + static_cast<std::ptrdiff_t>(data_offset + count));
    out.syncs.clear();
    // The first entry is the SYNC the capture starts after: the host has it.
    const std::size_t syncs = std::min<std::size_t>(reply[3], max_syncs);
    for (std::size_t k = 1; k < syncs; ++k) {
        const unsigned at = reply[rawread_sync_low - rawread_reply + k] |
                            (reply[rawread_sync_high - rawread_reply + k] << 8);
        if (at <= rawread_data || at - rawread_data > count)
            continue;
        out.syncs.push_back({at - rawread_data, reply[rawread_sync_time - rawread_reply + k]});
    }
    return VESTRIK_DISK_OK;
}

int RawReader::read_track(int half_track, int zone, std::vector<std::uint8_t> &track, SectorProgress progress,
                          void *context, vestrik_disk_status &status) {
    track.clear();
    Reply reply = Reply::no_sync;
    Capture stream;
    // The first capture starts at a header block where the track has one:
    // the only anchors that name one place on a track (data blocks may hold
    // the same bytes).
    if (const int result = capture(half_track, zone, Start::first_header, nullptr, 0, reply, stream, status);
        result != VESTRIK_DISK_OK)
        return result;
    if (reply == Reply::not_found)
        if (const int result = capture(half_track, zone, Start::first_sync, nullptr, 0, reply, stream, status);
            result != VESTRIK_DISK_OK)
            return result;
    if (reply != Reply::captured)
        return VESTRIK_DISK_OK; // no SYNC within a turn: nothing there to keep
    // The SYNC the first capture starts after, as an anchor.
    stream.syncs.insert(stream.syncs.begin(), Capture::Sync{0, 0});
    // Where the turn is measured from: the first header block (its mark
    // and sector number make it unique on the track; data blocks may hold
    // the same bytes), or the start when there is none.
    const auto is_header = [&stream](std::size_t at) { return at < stream.bytes.size() && stream.bytes[at] == header_gcr_mark; };
    std::size_t from = 0;
    for (const Capture::Sync &sync : stream.syncs)
        if (is_header(sync.after)) {
            from = sync.after;
            break;
        }
    constexpr std::size_t compare = 64;
    constexpr std::size_t overlap = 32;
    constexpr std::size_t longest_track = 3 * 7928;
    int misses = 0;
    while (stream.bytes.size() <= longest_track) {
        if (progress != nullptr && progress(stream.bytes.size(), context) != 0)
            return VESTRIK_DISK_CANCELLED;
        const std::size_t m = std::min(compare, stream.bytes.size() - from);
        if (const std::size_t turn = turn_length(stream, from, m); turn != 0) {
            Capture one;
            one.bytes.assign(stream.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                             stream.bytes.begin() + static_cast<std::ptrdiff_t>(from + turn));
            for (const Capture::Sync &sync : stream.syncs)
                if (sync.after > from && sync.after <= from + turn)
                    one.syncs.push_back({sync.after - from, sync.rounds});
            // A track fills one turn: written by a slower drive it has more
            // bits and each is shorter. The cell the SYNCs are timed in is
            // that of the turn (a turn of 200 ms at 300 rpm), found from the
            // track's length in bits, which the SYNCs are part of.
            double cell = zone_cell(zone);
            RawTrack expanded = expand(one, cell);
            for (int round = 0; round < 3; ++round) {
                cell = turn_microseconds / (8.0 * static_cast<double>(expanded.bytes.size()));
                expanded = expand(one, cell);
            }
            for (RawTrack::Sync &sync : expanded.syncs)
                sync.after %= expanded.bytes.size();
            track = rotated(expanded);
            return VESTRIK_DISK_OK;
        }
        // The next capture starts at the last header block with a whole
        // anchor after it (an earlier one after a miss; any SYNC on a track
        // without headers), and goes on from where the stream ends, less an
        // overlap to check the join by.
        const Capture::Sync *anchor = nullptr;
        for (const bool headers_only : {true, false}) {
            int skip_syncs = misses;
            for (auto it = stream.syncs.rbegin(); it != stream.syncs.rend() && !anchor; ++it)
                if (it->after + anchor_bytes <= stream.bytes.size() && (!headers_only || is_header(it->after)) &&
                    skip_syncs-- == 0)
                    anchor = &*it;
            if (anchor)
                break;
        }
        if (anchor == nullptr)
            break;
        const std::size_t at = anchor->after;
        // After a miss the capture starts further back too: one that ended
        // early (a SYNC right where the drive's buffer changes pages ends
        // it) then has the SYNC elsewhere.
        const std::size_t back = std::min(overlap + static_cast<std::size_t>(misses) * 40, stream.bytes.size());
        const std::size_t from = std::max(at + anchor_bytes, stream.bytes.size() - back);
        Capture next;
        if (const int result =
                capture(half_track, zone, Start::anchor, stream.bytes.data() + at, from - at, reply, next, status);
            result != VESTRIK_DISK_OK)
            return result;
        if (reply == Reply::captured) {
            // Where the capture joins the stream: where the drive was told
            // to start, or a byte or two off (a byte ready the count did not
            // see), found by its first bytes.
            const std::size_t told = from - at > anchor_bytes ? from : at;
            std::optional<std::size_t> start;
            for (const std::ptrdiff_t off : {0, -1, 1, -2, 2, -3, 3}) {
                const auto at_off = static_cast<std::ptrdiff_t>(told) + off;
                if (at_off < 0 || static_cast<std::size_t>(at_off) >= stream.bytes.size())
                    continue;
                const auto candidate = static_cast<std::size_t>(at_off);
                const std::size_t overlapping = std::min(stream.bytes.size() - candidate, next.bytes.size());
                if (overlapping < anchor_bytes || next.bytes.size() <= overlapping)
                    continue;
                if (std::equal(next.bytes.begin(), next.bytes.begin() + static_cast<std::ptrdiff_t>(overlapping),
                               stream.bytes.begin() + static_cast<std::ptrdiff_t>(candidate))) {
                    start = candidate;
                    break;
                }
            }
            if (start) {
                stream.bytes.resize(*start);
                std::erase_if(stream.syncs, [&](const Capture::Sync &sync) { return sync.after > *start; });
                stream.bytes.insert(stream.bytes.end(), next.bytes.begin(), next.bytes.end());
                for (const Capture::Sync &sync : next.syncs)
                    stream.syncs.push_back({sync.after + *start, sync.rounds});
                misses = 0;
                continue;
            }
        }
        // The anchor came back as something else, or not at all: try the
        // SYNC before it.
        if (++misses >= anchor_attempts)
            break;
    }
    disk::set_no_answer(&status, disk::format("half-track %d did not come round as one track: no turn of it "
                                              "could be put together from the head's bytes",
                                              half_track));
    return VESTRIK_DISK_DRIVE_ERROR;
}

} // namespace vestrik::drivecode
