#include "drivecode/fast_reader.h"

#include <algorithm>
#include <vector>

#include "disk/channel.h"
#include "disk/text.h"
#include "fastread.h"

namespace vestrik::drivecode {
namespace {

constexpr std::uint8_t op_read = 0x10;
constexpr std::uint8_t st_found = reply_whole;
constexpr std::uint8_t st_no_sync = 0x03;
static_assert(fastread_short_reply == short_reply_address);

constexpr int directory_track = 18;

// SYNCs in a turn and a half of a track: two a sector.
int sync_budget(int sectors) { return sectors * 3 + 4; }

} // namespace

FastReader::FastReader(cbm_handle handle, unsigned char device, std::unique_ptr<Lines> lines)
    : session_(handle, device, fastread_program(), std::move(lines)) {}

int FastReader::open(vestrik_disk_status &status) { return session_.start(status); }

int FastReader::close(vestrik_disk_status &status) { return session_.stop(request_size, status); }

int FastReader::exchange(int track, std::uint32_t wanted, int budget, Exchange &out, vestrik_disk_status &status) {
    const std::uint8_t request[request_size] = {
        op_read, static_cast<std::uint8_t>(track), static_cast<std::uint8_t>(wanted),
        static_cast<std::uint8_t>(wanted >> 8), static_cast<std::uint8_t>(wanted >> 16),
        static_cast<std::uint8_t>(budget)};
    for (int attempt = 1;; ++attempt) {
        std::vector<std::uint8_t> reply;
        if (const int result = session_.exchange(request, fastread_reply, reply,
                                                 disk::format("reading track %d", track), status);
            result != VESTRIK_DISK_OK)
            return result;
        const int answer = reply[0] & reply_status_bits;
        if (answer != st_found) {
            out.reply = answer == st_no_sync ? Reply::no_sync : Reply::not_found;
            return VESTRIK_DISK_OK;
        }
        static_assert(0x0800 - fastread_reply == 2 + header_gcr_bytes + data_gcr_bytes);
        out.reply = Reply::found;
        std::copy_n(reply.begin() + 1, header_gcr_bytes, out.header.begin());
        std::copy_n(reply.begin() + 1 + header_gcr_bytes, data_gcr_bytes, out.data.begin());
        // The sector the drive took the header for, against the header as
        // it came: the check of the bytes cannot see every burst of wrong
        // reads, and a header read wrong would put a block in another
        // sector's place.
        if (decode_header(out.header).sector == reply[0] >> 3)
            return VESTRIK_DISK_OK;
        if (attempt >= exchange_attempts)
            return link_failure(LinkFault::unsteady,
                                disk::format("reading track %d: a header came other than the drive read it", track),
                                status);
    }
}

int FastReader::learn_id(vestrik_disk_status &status) {
    // The ID two whole headers of track 18 agree on (of three at most, the
    // sectors in the order they pass): one sector may carry another ID.
    constexpr std::uint32_t all = 0x7FFFF; // the 19 sectors of track 18
    std::uint32_t wanted = all;
    std::vector<std::array<std::uint8_t, 2>> seen;
    for (int tries = 0; tries < 6 && seen.size() < 3 && wanted != 0; ++tries) {
        Exchange got;
        if (const int result = exchange(directory_track, wanted, sync_budget(19), got, status);
            result != VESTRIK_DISK_OK)
            return result;
        if (got.reply != Reply::found)
            break;
        const HeaderFields header = decode_header(got.header);
        if (header.sector < 24)
            wanted &= ~(1u << header.sector);
        if (!header.whole || !header.checksum_ok())
            continue;
        const std::array<std::uint8_t, 2> id{header.id[0], header.id[1]};
        for (const auto &other : seen)
            if (other == id) {
                id_ = id;
                return VESTRIK_DISK_OK;
            }
        seen.push_back(id);
    }
    if (!seen.empty()) {
        id_ = seen.front();
        return VESTRIK_DISK_OK;
    }
    disk::set_no_answer(&status, "no whole sector header on track 18 gives the disk's ID");
    return VESTRIK_DISK_DRIVE_ERROR;
}

int FastReader::read_track(int track, int sectors, const std::uint8_t *id, int retries, SectorResult *results,
                           SectorProgress progress, void *context, vestrik_disk_status &status) {
    if (id != nullptr)
        id_ = std::array<std::uint8_t, 2>{id[0], id[1]};
    else if (!id_)
        if (const int learned = learn_id(status); learned != VESTRIK_DISK_OK)
            return learned;
    const std::uint8_t disk_id[2] = {(*id_)[0], (*id_)[1]};
    for (int s = 0; s < sectors; ++s)
        results[s] = SectorResult{};
    std::uint32_t wanted = (sectors >= 32 ? 0xFFFFFFFFu : (1u << sectors) - 1);
    std::size_t settled = 0;
    const auto settle = [&](int s) {
        wanted &= ~(1u << s);
        ++settled;
        return progress != nullptr && progress(settled, context) != 0;
    };
    while (wanted != 0) {
        Exchange got;
        if (const int result = exchange(track, wanted, sync_budget(sectors), got, status); result != VESTRIK_DISK_OK)
            return result;
        if (got.reply != Reply::found) {
            // No wanted header came in a turn and a half (or no SYNC at
            // all): the rest keep what their last attempt gave, or 20 / 21.
            const int code = got.reply == Reply::no_sync ? 21 : 20;
            for (int s = 0; s < sectors; ++s)
                if (wanted & (1u << s)) {
                    if (results[s].attempts == 0)
                        results[s].code = results[s].first_code = code;
                    if (settle(s))
                        return VESTRIK_DISK_CANCELLED;
                }
            break;
        }
        const HeaderFields header = decode_header(got.header);
        const int s = header.sector;
        if (header.track != track || s >= sectors || !(wanted & (1u << s)))
            continue; // the drive only sends wanted ones; a stray costs a request
        const SectorJudgement judged = judge_sector(got.header, got.data, disk_id);
        SectorResult &result = results[s];
        if (result.attempts == 0)
            result.first_code = judged.code;
        ++result.attempts;
        result.code = judged.code;
        result.delivered = judged.code == 0 || disk::read_error_delivers_bytes(judged.code);
        if (result.delivered)
            result.data = judged.data;
        else
            result.data.fill(0);
        if (judged.code == 0 || result.attempts > retries)
            if (settle(s))
                return VESTRIK_DISK_CANCELLED;
    }
    disk::set_field(status.text, "");
    status.code = 0;
    return VESTRIK_DISK_OK;
}

} // namespace vestrik::drivecode
