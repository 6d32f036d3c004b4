/*
 * Builds a disk image sector by sector while recording what went wrong. The caller passes each
 * read to take() in image order, which appends the block to the output and notes failures and
 * retries by sector index. The copy then ends in one of two ways: finish() completes the image and
 * reports, or stopped() rethrows the failure with word of what was kept. bytes_ mirrors the sector
 * data handed to the output, and its length is the count of sectors done.
 */
#include "image_copy.h"

#include "dos.h"
#include "drive_family.h"

#include <iostream>

namespace vestrik::tool {
namespace {

// A D64 image with another number of tracks has that number named in the final line.
constexpr int standard_tracks = 35;
// The drive status that ends the copy in take(); other drive errors are recorded and the copy goes
// on.
constexpr int no_disk = 74;

} // namespace

// Each sector starts as good, with error byte 1 and mark '.', so take() changes the entries of
// failed or retried sectors alone. geometry and out are held by reference and must outlive the
// copy.
ImageCopy::ImageCopy(const geometry::Geometry &geometry, OutputFile &out, unsigned device, std::string image,
                     bool quiet)
    : geometry_(geometry), out_(out), device_(device), image_(std::move(image)), quiet_(quiet),
      error_bytes_(static_cast<size_t>(geometry.total_sectors()), 1),
      marks_(static_cast<size_t>(geometry.total_sectors()), '.'),
      progress_("imgread", static_cast<size_t>(geometry.total_sectors()) * BlockChannel::block_size, quiet) {
    bytes_.reserve(static_cast<size_t>(geometry.total_sectors()) * BlockChannel::block_size);
}

void ImageCopy::take(int track, int sector, const SectorRead &read, Block &block) {
    // Set before anything can throw, so that stopped() can name the sector at which the copy broke
    // off.
    next_track_ = track;
    next_sector_ = sector;
    const std::string what = format("reading track %d sector %d", track, sector);
    if (read.status.bus_failed())
        fail_on_bus(read.status, device_, what + (read.attempts > 1 ? format(" (%d attempts)", read.attempts) : ""));
    // Without a disk no later sector can be read either: stop instead of
    // mapping the whole disk bad.
    if (read.status.code == no_disk)
        expect_success(read.status, device_, what);
    const auto index = static_cast<size_t>(geometry_.index(track, sector));
    if (is_error(read.status)) {
        // Zeros only where nothing arrived.
        if (!read.delivered)
            block.fill(0);
        error_bytes_[index] = geometry::error_byte_for_status(read.status.code);
        // The mark is the low four bits of the error byte as one hex digit: 5 shows as '5', 11 as
        // 'b'.
        marks_[index] = "0123456789abcdef"[error_bytes_[index] & 0x0f];
        failed_.push_back({track, sector, read.status});
    } else if (read.attempts > 1) {
        // Reached for sectors that were read in the end; one that failed after several attempts is
        // listed in failed_ alone.
        marks_[index] = 'r';
        retried_.push_back({track, sector, read.attempts, read.first});
    }
    // The output comes first: if it throws, bytes_ does not count a sector that was not written.
    out_.write(block.data(), block.size());
    bytes_.insert(bytes_.end(), block.begin(), block.end());
    next_sector_ = sector + 1;
    const size_t done = bytes_.size();
    if (progress_.due(done))
        progress_.update(done, format("track %2d sector %2d", track, sector));
}

void ImageCopy::stopped(const Failure &failure) {
    progress_.finish();
    const auto read = static_cast<int>(bytes_.size() / BlockChannel::block_size);
    // A host file failure may come from the output itself, which give_up() has then emptied, so it
    // passes on unchanged.
    if (read == 0 || failure.status() == exit_host_file || out_.written_through())
        throw failure; // nothing worth keeping, or nowhere to keep it
    const bool whole = read == geometry_.total_sectors();
    // A D64 that breaks off at track 3 sector 0 has two tracks of 21 sectors done and says "the 42
    // of 683 sectors read before track 3 sector 0 are kept in ...". Status, drive code and bus
    // error are carried over, so on_bus() answers as for the original failure.
    throw Failure(failure.status(),
                  format("%s\n  the %d of %d sectors read%s are kept in %s", failure.what(), read,
                         geometry_.total_sectors(),
                         whole ? "" : format(" before track %d sector %d", next_track_, next_sector_).c_str(),
                         out_.keep_partial().c_str()),
                  failure.drive_code(), failure.bus_error());
}

void ImageCopy::print_map(std::ostream &out) const {
    out << "error map (. read; r read after failed attempts; a digit is the sector's error code in the image):\n";
    for (int track = 1; track <= geometry_.tracks; ++track) {
        // Tracks count from 1 and sectors from 0; a track's marks lie together, starting at the
        // index of its sector 0.
        const auto first = static_cast<size_t>(geometry_.index(track, 0));
        out << format("track %*d %s\n", geometry_.tracks >= 100 ? 3 : 2, track,
                      marks_.substr(first, static_cast<size_t>(geometry_.sectors_in(track))).c_str());
    }
    for (const Failed &sector : failed_)
        out << format("  track %d sector %d: %s\n", sector.track, sector.sector, sector.status.text.c_str());
    for (const Retried &sector : retried_)
        out << format("  track %d sector %d: read at attempt %d (the first gave %s)\n", sector.track, sector.sector,
                      sector.attempts,
                      (sector.first.bus_failed() ? bus_failure_text(sector.first) : sector.first.text).c_str());
}

// Expects every sector to have been taken, since the totals come from the geometry and not from
// bytes_. The error bytes follow the last sector in the image, so they are written here and not
// during the copy.
void ImageCopy::finish(int resets) {
    progress_.finish();
    // The D80 and D82 have no error-info variant: their map goes to the
    // output only.
    if (!failed_.empty() && geometry_.error_info)
        out_.write(error_bytes_);
    // An image with failed sectors is committed as well; the failure is thrown afterwards, with
    // the image already in place.
    out_.commit();

    const std::string reset_text =
        resets == 0 ? std::string()
                    : format("; the bus was reset %s to bring the drive back",
                             counted(static_cast<size_t>(resets), "time").c_str());
    if (!failed_.empty() || !retried_.empty())
        print_map(std::cout);
    const int sectors = geometry_.total_sectors();
    if (failed_.empty()) {
        // quiet_ silences this line but not the error map or the failure below.
        if (!quiet_)
            std::cout << format("read %d sectors from device %u into %s, a %s image%s%s%s\n", sectors, device_,
                                image_.c_str(), kind_text(geometry_).c_str(),
                                geometry_.tracks != standard_tracks && geometry_.kind == geometry::Kind::d64
                                    ? format(" of %d tracks", geometry_.tracks).c_str()
                                    : "",
                                retried_.empty() ? ""
                                                 : format("; %s needed more than one read (r in the map)",
                                                          counted(retried_.size(), "sector").c_str())
                                                       .c_str(),
                                reset_text.c_str());
        return;
    }
    fail(exit_drive_error, format("%zu of %d sectors on device %u could not be read; %s holds what the drive "
                                  "delivered of them (zeros where nothing came)%s%s.\n"
                                  "  try: --retries with a larger number, or clean the drive's head",
                                  failed_.size(), sectors, device_, image_.c_str(),
                                  geometry_.error_info ? " and the error information"
                                                       : " (a D80 or D82 image has no room for error information)",
                                  reset_text.c_str()));
}

} // namespace vestrik::tool
