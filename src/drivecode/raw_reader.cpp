#include "drivecode/raw_reader.h"

#include <algorithm>
#include <cmath>

#include "disk/text.h"
#include "drivecode/fast_reader.h"
#include "rawread.h"

namespace vestrik::drivecode {
namespace {

constexpr std::uint8_t op_capture = 0x10;
constexpr std::uint8_t st_captured = 0x01;
constexpr std::uint8_t st_not_found = 0x02;
constexpr std::uint8_t st_no_sync = 0x03;

constexpr std::size_t anchor_bytes = 8;
constexpr std::size_t max_syncs = rawread_sync_high - rawread_sync_low;
constexpr std::size_t reply_size = 0x0800 - rawread_reply;
constexpr std::size_t short_size = 0x0800 - rawread_short_reply;
constexpr std::size_t data_offset = rawread_data - rawread_reply;

// From seeing a SYNC to the first of its rounds the capture loop takes 46
// cycles, half a round on average passes before the byte after it is
// seen, and the SYNC began half a poll (9 cycles) before it was seen.
constexpr double rounds_cycles = 7;
constexpr double sync_path_cycles = 46 + 4.5 - 3.5;
// A SYNC is seen once 10 ones have come, byte ready comes 8 bits after its
// end: the run is the bits timed, less 8, plus 10.
constexpr int ones_to_see = 10;

constexpr Nanoseconds reply_timeout = milliseconds(3000);
constexpr int link_attempts = 4;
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

std::size_t sync_bytes(int rounds, int zone, int ones_before) {
    const double cell = (16.0 - zone) / 4.0; // µs, one cycle each
    const double bits = (rounds * rounds_cycles + sync_path_cycles) / cell;
    const double ones = bits - 8 + ones_to_see - ones_before;
    auto count = static_cast<long>(std::lround(ones / 8));
    while (ones_before + count * 8 < ones_to_see)
        ++count;
    return static_cast<std::size_t>(std::max(count, 1L));
}

RawTrack expand(const Capture &capture, int zone) {
    RawTrack track;
    track.bytes.reserve(capture.bytes.size() + capture.syncs.size() * 8);
    std::size_t next = 1;
    for (std::size_t i = 0; i < capture.bytes.size(); ++i) {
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
            track.bytes.insert(track.bytes.end(), sync_bytes(capture.syncs[next].rounds, zone, std::min(ones, 9)),
                               0xFF);
            track.syncs.push_back({start, track.bytes.size()});
            ++next;
        }
        track.bytes.push_back(capture.bytes[i]);
    }
    return track;
}

std::size_t turn_length(const RawTrack &track, std::size_t compare) {
    for (const RawTrack::Sync &sync : track.syncs) {
        const std::size_t q = sync.after;
        if (q == 0 || q + compare > track.bytes.size())
            continue;
        if (std::equal(track.bytes.begin(), track.bytes.begin() + static_cast<std::ptrdiff_t>(compare),
                       track.bytes.begin() + static_cast<std::ptrdiff_t>(q)))
            return q;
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

int RawReader::capture(int half_track, int zone, const std::uint8_t *anchor, int budget, Reply &result, Capture &out,
                       vestrik_disk_status &status) {
    std::uint8_t request[request_size] = {op_capture, static_cast<std::uint8_t>(half_track),
                                          static_cast<std::uint8_t>(zone), static_cast<std::uint8_t>(anchor ? 1 : 0)};
    if (anchor != nullptr)
        std::copy_n(anchor, anchor_bytes, request + 4);
    request[12] = static_cast<std::uint8_t>(budget);
    std::vector<std::uint8_t> reply(reply_size);
    for (int attempt = 0;; ++attempt) {
        if (!session_.running())
            if (const int started = session_.recover(status); started != VESTRIK_DISK_OK)
                return started;
        Link &link = session_.link();
        LinkFault fault = link.send(request);
        if (fault == LinkFault::none)
            fault = link.await_ready(reply_timeout);
        std::size_t size = 0;
        if (fault == LinkFault::none) {
            fault = link.receive_bytes(std::span(reply).first(1), 0);
            if (fault == LinkFault::none) {
                const bool whole = reply[0] == st_captured;
                size = whole ? reply_size : short_size;
                fault = link.receive_bytes(std::span(reply).subspan(1, size - 1),
                                           (whole ? rawread_reply : rawread_short_reply) + 1);
            }
            if (fault == LinkFault::none)
                fault = link.end_reply();
        }
        if (fault == LinkFault::crowded)
            return link_failure(fault, disk::format("the fast transfer needs drive %u alone on the bus",
                                                    session_.device()),
                                status);
        if (fault != LinkFault::none) {
            if (attempt + 1 >= link_attempts)
                return link_failure(fault, disk::format("capturing half-track %d", half_track), status);
            if (const int recovered = session_.recover(status); recovered != VESTRIK_DISK_OK)
                return recovered;
            continue;
        }
        const std::span<const std::uint8_t> got(reply.data(), size);
        const bool known = reply[0] == st_captured || reply[0] == st_not_found || reply[0] == st_no_sync;
        if (!known || !reply_sum_holds(got)) {
            if (attempt + 1 >= link_attempts)
                return link_failure(LinkFault::unsteady,
                                    disk::format("a capture of half-track %d failed its sum", half_track), status);
            continue;
        }
        ++captures_;
        if (reply[0] != st_captured) {
            result = reply[0] == st_no_sync ? Reply::no_sync : Reply::not_found;
            return VESTRIK_DISK_OK;
        }
        result = Reply::captured;
        const unsigned end = std::min<unsigned>(reply[1] | (reply[2] << 8), 0x07FFu);
        const std::size_t count = end > rawread_data ? end - rawread_data : 0;
        out.bytes.assign(reply.begin() + static_cast<std::ptrdiff_t>(data_offset),
                         reply.begin() + static_cast<std::ptrdiff_t>(data_offset + count));
        out.syncs.clear();
        const std::size_t syncs = std::min<std::size_t>(reply[3], max_syncs);
        for (std::size_t k = 0; k < syncs; ++k) {
            const unsigned at = reply[rawread_sync_low - rawread_reply + k] |
                                (reply[rawread_sync_high - rawread_reply + k] << 8);
            if (at < rawread_data || at - rawread_data > count)
                continue;
            out.syncs.push_back({at - rawread_data, reply[rawread_sync_time - rawread_reply + k]});
        }
        return VESTRIK_DISK_OK;
    }
}

int RawReader::read_track(int half_track, int zone, std::vector<std::uint8_t> &track, vestrik_disk_status &status) {
    track.clear();
    Reply reply = Reply::no_sync;
    Capture first;
    if (const int result = capture(half_track, zone, nullptr, anchor_budget, reply, first, status);
        result != VESTRIK_DISK_OK)
        return result;
    if (reply != Reply::captured)
        return VESTRIK_DISK_OK; // no SYNC within a turn: nothing there to keep
    RawTrack stream = expand(first, zone);
    constexpr std::size_t longest_track = 3 * 7928;
    int misses = 0;
    for (;;) {
        if (const std::size_t turn = turn_length(stream, std::min<std::size_t>(64, first.bytes.size())); turn != 0) {
            RawTrack one;
            one.bytes.assign(stream.bytes.begin(), stream.bytes.begin() + static_cast<std::ptrdiff_t>(turn));
            for (const RawTrack::Sync &sync : stream.syncs)
                if (sync.after <= turn)
                    one.syncs.push_back({sync.start, sync.after % turn});
            track = rotated(one);
            return VESTRIK_DISK_OK;
        }
        if (stream.bytes.size() > longest_track)
            break;
        // The last SYNC with a whole anchor after it, later ones first.
        const RawTrack::Sync *anchor = nullptr;
        int skip = misses;
        for (auto it = stream.syncs.rbegin(); it != stream.syncs.rend(); ++it)
            if (it->after + anchor_bytes <= stream.bytes.size() && skip-- == 0) {
                anchor = &*it;
                break;
            }
        if (anchor == nullptr)
            break;
        Capture next;
        const std::size_t at = anchor->after;
        if (const int result = capture(half_track, zone, stream.bytes.data() + at, anchor_budget, reply, next, status);
            result != VESTRIK_DISK_OK)
            return result;
        if (reply == Reply::captured) {
            const RawTrack piece = expand(next, zone);
            const std::size_t overlap = std::min(stream.bytes.size() - at, piece.bytes.size());
            if (std::equal(piece.bytes.begin(), piece.bytes.begin() + static_cast<std::ptrdiff_t>(overlap),
                           stream.bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
                stream.bytes.resize(at);
                std::erase_if(stream.syncs, [at](const RawTrack::Sync &sync) { return sync.after > at; });
                stream.bytes.insert(stream.bytes.end(), piece.bytes.begin(), piece.bytes.end());
                for (const RawTrack::Sync &sync : piece.syncs)
                    stream.syncs.push_back({sync.start + at, sync.after + at});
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
