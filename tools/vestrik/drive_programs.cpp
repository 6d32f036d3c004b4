/*
 * Backs the two imgread modes that run library code inside the drive: one hands decoded sectors
 * with their statuses to an ImageCopy, the other collects raw track bytes into a G64 image in
 * memory and writes it at the end. Both follow the same order: check the drive and disk, close the
 * block channel, open a reader, loop over the tracks, then close the reader explicitly so that a
 * bad ending is reported. The Open wrapper owns the reader meanwhile and closes it when an
 * exception leaves the loop. Library failures that concern the whole step go through
 * program_failed; in the fast read, a single bad sector travels on as data in its SectorRead.
 */
#include "drive_programs.h"

#include "dos.h"
#include "failure.h"
#include "interrupt.h"
#include "media/g64.h"
#include "media/gcr_track.h"
#include "progress.h"

#include <vestrik_drivecode.h>

#include <array>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

namespace vestrik::tool {
namespace {

// Sizes the per-track sector array in read_disk_fast, which is indexed without a bounds check. It
// suffices because check_drive lets only D64 geometries through, and a 1541 track holds 17 to 21
// sectors.
constexpr int most_sectors = 21;
// Capacity in bytes (23784) of the one buffer that read_disk_g64 reuses for each track; the
// library is told this size with every read.
constexpr std::size_t longest_track = 7928 * 3;

// Drives whose CPU runs the programs: the 1541 and the 1571 family (the
// 1570 is a one-sided 1571); the IEEE drives share the 1541's disks, not
// its chips.
bool runs_programs(cbm_device_type type) {
    return type == DEVICE_TYPE_1541 || type == DEVICE_TYPE_1570 || type == DEVICE_TYPE_1571;
}

// Runs before the block channel is closed, so a refusal leaves the channel as it was. The drive is
// tested first, then the disk: a 1571 passes the first test but is still refused when its disk is
// not a D64 one.
void check_drive(const DiskKind &kind, const geometry::Geometry &geometry, unsigned device, const char *option) {
    if (!runs_programs(kind.type))
        fail(exit_usage,
             format("imgread %s needs a drive that runs the library's 6502 program: a 1541, 1570 or 1571; device "
                    "%u %s.\n  try: imgread without %s",
                    option, device,
                    kind.drive.empty() ? "could not be identified" : format("is a %s", kind.drive.c_str()).c_str(),
                    option));
    if (geometry.kind != geometry::Kind::d64)
        fail(exit_usage, format("imgread %s reads 1541 disks (one side); the disk in device %u is a %s disk.\n  "
                                "try: imgread without %s",
                                option, device, kind_text(geometry).c_str(), option));
}

// A drive program's failure in the tool's words: the transfer, or a drive
// that does not run the program.
[[noreturn]] void program_failed(const vestrik_disk_status &status, unsigned device, const char *option,
                                 const std::string &what) {
    const DriveStatus drive = status_of(status);
    // Must come before the general bus test: fail_on_bus would advise a status query or a reset,
    // while here the useful way out is the standard read without the option.
    if (status.bus_error == VESTRIK_BUS_NO_ACKNOWLEDGE)
        fail(exit_drive_error, format("%s on device %u failed: %s.\n  try: imgread without %s", what.c_str(), device,
                                      drive.text.c_str(), option));
    if (drive.bus_failed())
        fail_on_bus(drive, device, what);
    expect_success(drive, device, what);
    // Reached when the library reported a failure but the status is no error by the DOS rules, for
    // example a code below 20. expect_success returns then, and this function must not.
    fail(exit_drive_error, format("%s on device %u failed: %s", what.c_str(), device, drive.text.c_str()));
}

// Ctrl-C stops a read between two steps of the drive program.
int stop_when_interrupted(std::size_t, void *) { return interrupted() ? 1 : 0; }

// A reader open for the scope of the read: closed again (the program ended,
// the DOS given back) on every way out.
template <typename Reader, int (*Close)(Reader *, vestrik_disk_status *)> class Open {
  public:
    Open(Reader *reader, unsigned device, const char *option) : reader_(reader), device_(device), option_(option) {}
    ~Open() {
        // The result is dropped because a destructor may run while another failure is already on
        // its way up. After close() the pointer is null and nothing is left to do.
        if (reader_ != nullptr)
            Close(reader_, nullptr);
    }
    // A copy would close the same reader a second time.
    Open(const Open &) = delete;
    Open &operator=(const Open &) = delete;
    Reader *get() const { return reader_; }
    // The end of the read: the program's end must go well too.
    void close() {
        vestrik_disk_status status{};
        // The pointer is cleared before the result is looked at: program_failed throws, and the
        // destructor that then runs must not close the reader again.
        const int result = Close(std::exchange(reader_, nullptr), &status);
        if (result != VESTRIK_DISK_OK)
            program_failed(status, device_, option_, "ending the drive program");
    }

  private:
    Reader *reader_;
    unsigned device_;
    const char *option_;
};

using FastReader = Open<vestrik_fast_reader, vestrik_fast_reader_close>;
using RawReader = Open<vestrik_raw_reader, vestrik_raw_reader_close>;

SectorRead sector_read(const vestrik_fast_sector &sector) {
    SectorRead read;
    read.status = status_of(sector.status);
    // A count below 1 is raised to 1. The first status is filled in only after a repeat: with
    // attempts 3, it tells what went wrong at first, and status how the last try ended.
    read.attempts = std::max(sector.attempts, 1);
    read.delivered = sector.delivered != 0;
    if (read.attempts > 1)
        read.first = status_of(sector.first);
    return read;
}

} // namespace

void add_drive_program_options(CLI::App &read, DriveProgramOptions &options) {
    auto *fast = read.add_flag("--fast", options.fast,
                               "Read every sector with the library's program in the drive and its fast transfer "
                               "(a 1541, 1570 or 1571 alone on the bus): the same image and error map");
    auto *g64 = read.add_flag("--g64", options.g64,
                              "Write the disk's raw GCR tracks as a G64 (IMAGE names it), read by the library's "
                              "program in the drive (a 1541, 1570 or 1571 alone on the bus)");
    // The dependencies are checked while the command line is parsed, so the read functions need
    // not handle --half-tracks alone or --fast together with --g64. The flags write into options
    // by reference, which must therefore outlive the parse.
    read.add_flag("--half-tracks", options.half_tracks, "With --g64: the half-tracks between the tracks too")
        ->needs(g64);
    fast->excludes(g64);
}

void read_disk_fast(Bus &bus, SectorChannel &channel, const DiskKind &kind, const geometry::Geometry &geometry,
                    unsigned device, int retries, ImageCopy &copy) {
    check_drive(kind, geometry, device, "--fast");
    // The program uses the drive's buffers: the block channel's too.
    (void)channel.close();
    vestrik_disk_status status{};
    vestrik_fast_reader *opened = nullptr;
    if (vestrik_fast_reader_open(bus.handle(), static_cast<unsigned char>(device), &opened, &status) !=
        VESTRIK_DISK_OK)
        program_failed(status, device, "--fast", "starting the fast reader");
    FastReader reader(opened, device, "--fast");
    std::array<vestrik_fast_sector, most_sectors> sectors{};
    for (int track = 1; track <= geometry.tracks; ++track) {
        check_interrupt("reading the disk");
        const int count = geometry.sectors_in(track);
        const int result = vestrik_fast_reader_read_track(reader.get(), track, count, nullptr, retries,
                                                          sectors.data(), stop_when_interrupted, nullptr, &status);
        // Asked before the result is judged: stop_when_interrupted makes the library give up the
        // track at Ctrl-C, and that should be reported as the interruption, not as a failed read.
        check_interrupt("reading the disk");
        if (result != VESTRIK_DISK_OK)
            program_failed(status, device, "--fast", format("reading track %d", track));
        // Sectors are handed over in ascending order, failed ones included, since their status and
        // delivered flag go with the block.
        for (int sector = 0; sector < count; ++sector) {
            ImageCopy::Block block{};
            std::memcpy(block.data(), sectors[static_cast<std::size_t>(sector)].data, block.size());
            copy.take(track, sector, sector_read(sectors[static_cast<std::size_t>(sector)]), block);
        }
    }
    // Ends the program here rather than in the destructor, which would swallow a failure.
    reader.close();
}

void read_disk_g64(Bus &bus, SectorChannel &channel, const DiskKind &kind, const geometry::Geometry &geometry,
                   unsigned device, bool half_tracks, OutputFile &out, bool quiet) {
    check_drive(kind, geometry, device, "--g64");
    (void)channel.close();
    vestrik_disk_status status{};
    vestrik_raw_reader *opened = nullptr;
    if (vestrik_raw_reader_open(bus.handle(), static_cast<unsigned char>(device), &opened, &status) !=
        VESTRIK_DISK_OK)
        program_failed(status, device, "--g64", "starting the raw track reader");
    RawReader reader(opened, device, "--g64");
    media::G64Image image;
    std::vector<unsigned char> buffer(longest_track);
    std::vector<int> empty;
    const int step = half_tracks ? 1 : 2;
    // Positions count in half-tracks from 2, which is track 1. With 35 tracks the loop ends at 70
    // in steps of 2, or at 71 in steps of 1, so the half-track beyond the last track is read too.
    const int last = 2 * geometry.tracks + (half_tracks ? 1 : 0);
    Progress progress("imgread", static_cast<std::size_t>(last - 1), quiet);
    for (int half_track = 2; half_track <= last; half_track += step) {
        check_interrupt("reading the disk");
        const int track = half_track / 2;
        // A half-track uses the speed zone of the whole track below it: position 37 gives 37 / 2 =
        // 18, so it is read with track 18's zone and named "track 18.5".
        const int zone = media::zone_of_track(track).zone;
        std::size_t length = 0;
        const int result = vestrik_raw_reader_read_track(reader.get(), half_track, zone, buffer.data(), buffer.size(),
                                                         &length, stop_when_interrupted, nullptr, &status);
        check_interrupt("reading the disk");
        const std::string where = half_track % 2 ? format("track %d.5", track) : format("track %d", track);
        if (result != VESTRIK_DISK_OK)
            program_failed(status, device, "--g64", "reading " + where);
        // Only whole tracks without data are noted for the closing message, and their slot in the
        // image stays untouched. Otherwise the first length bytes are copied out, as the next read
        // overwrites the buffer. Slots start at 0 for track 1, so position 37 lands in slot 35.
        if (length == 0 && half_track % 2 == 0)
            empty.push_back(half_track);
        else
            image.positions[static_cast<std::size_t>(half_track - 2)] =
                media::GcrTrack{{buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length)},
                                {static_cast<std::uint8_t>(zone)}};
        progress.update(static_cast<std::size_t>(half_track - 1), where);
    }
    progress.finish();
    // The drive program has to end well, and the image has to be built, before anything is written
    // to out; a failure in either leaves out unwritten.
    reader.close();
    std::string reason;
    const auto file = media::write_g64(image, &reason);
    if (!file)
        fail(exit_drive_error, format("the tracks of device %u make no G64: %s", device, reason.c_str()));
    out.write(*file);
    out.commit();
    if (quiet)
        return;
    // Turns positions back into track numbers, each with a leading space so that the list can
    // follow the word directly: 36 and 38 give " 18 19".
    std::string left;
    for (const int half_track : empty)
        left += format(" %d", half_track / 2);
    std::cout << format("read %d tracks%s from device %u into %s, a G64 image%s\n", geometry.tracks,
                        half_tracks ? " and the half-tracks between them" : "", device, out.path().c_str(),
                        left.empty() ? "" : format("; no SYNC on track%s%s: left empty", empty.size() > 1 ? "s" : "",
                                                   left.c_str())
                                                .c_str());
}

} // namespace vestrik::tool
