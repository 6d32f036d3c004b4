// A whole-disk copy as it is read: each sector's result (from block reads,
// or from any other way of reading the disk) turned into the image's bytes,
// its error information, the error map's mark and the lists of sectors
// that failed or needed more than one read; then the image finished and
// reported, or, when the copy stops early, what was read kept as the
// partial image with the message.
#pragma once

#include "bus.h"
#include "failure.h"
#include "media/geometry.h"
#include "host_files.h"
#include "progress.h"
#include "sector_channel.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vestrik::tool {

class ImageCopy {
  public:
    using Block = std::array<std::uint8_t, BlockChannel::block_size>;

    // out: where the image goes (opened before any bus traffic); image: its
    // name for messages.
    ImageCopy(const geometry::Geometry &geometry, OutputFile &out, unsigned device, std::string image, bool quiet);

    // The next sector in image order, with what reading it gave (block holds
    // what the drive delivered, when read.delivered). Throws the failure
    // that ends the copy: a failure on the bus that the attempts did not
    // overcome, or a drive without a disk (no later sector can be read
    // either).
    void take(int track, int sector, const SectorRead &read, Block &block);

    // The image's bytes so far, in image order.
    const Bytes &bytes() const { return bytes_; }

    // After a failure that ends the copy early: the failure again, with what
    // became of the sectors read (kept as IMAGE.partial where there are any
    // and a file can keep them).
    [[noreturn]] void stopped(const Failure &failure);

    // The copy whole: the error information written where a sector failed
    // and the image has room for it, the image put in place, the error map
    // printed where a sector failed or needed another read, and the last
    // line; fails (exit 1) when sectors could not be read. resets: the bus
    // resets the reading needed.
    void finish(int resets);

  private:
    struct Failed {
        int track;
        int sector;
        DriveStatus status;
    };
    struct Retried {
        int track;
        int sector;
        int attempts;
        DriveStatus first; // what made the first attempt fail
    };

    void print_map(std::ostream &out) const;

    const geometry::Geometry &geometry_;
    OutputFile &out_;
    unsigned device_;
    std::string image_;
    bool quiet_;
    int next_track_ = 1;
    int next_sector_ = 0;
    Bytes bytes_;
    Bytes error_bytes_;
    std::string marks_;
    std::vector<Failed> failed_;
    std::vector<Retried> retried_;
    Progress progress_;
};

} // namespace vestrik::tool
