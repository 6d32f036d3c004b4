// Whole disks: imgread copies a disk into an image of the drive's kind with
// block reads, carrying on past bad sectors; imgwrite writes an image back
// onto a disk of a drive that takes it.
#include "arguments.h"
#include "disk_kind.h"
#include "drive_programs.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "host_files.h"
#include "image_copy.h"
#include "interrupt.h"
#include "notices.h"
#include "progress.h"
#include "sector_channel.h"
#include "disk_tracks.h"
#include "tool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <memory>

namespace vestrik::tool {
namespace {

// Copies a disk into an image file and writes an image file back onto a disk, driven by one set of
// options that both commands share. Reading settles the disk's kind and track count first, then
// hands sectors with their status to an image copy that also holds what a later check of file
// links needs. Writing takes the kind from the file's size, checks the drive and the disk's last
// track, and then sends the sectors in image order. Both paths do their checks before the main
// loop, so that most refusals come before the long work. Failures inside the loops are caught
// there, because what was done so far belongs in the report.
struct ImageArguments {
    unsigned device = 8;
    std::string image;
    int retries = 2;
    int tracks = 0; // 0: as the disk has them
    std::string format; // "" = the drive's kind
    bool verify = false;
    DriveProgramOptions programs; // --fast, --g64
};

// An absent --format becomes nullopt, which leaves the choice of kind to the drive's
// identification; a given one is passed on as the kind to use or confirm.
std::optional<geometry::Kind> forced_kind(const ImageArguments &arguments) {
    if (arguments.format.empty())
        return std::nullopt;
    return parse_kind(arguments.format);
}

// The image file's extension when it names another kind than the image holds.
void note_extension(const std::string &path, const geometry::Geometry &geometry) {
    // The last dot counts only when no slash follows it. In "/disks.d64/copy" the dot belongs to a
    // directory, a slash comes after it, and the function returns without a note.
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return;
    // An extension that names no kind, such as "img", gives an empty result and stays without
    // comment. A disagreement is a note and not a failure: the image is still written under the
    // name given.
    const auto named = parse_kind(path.substr(dot + 1));
    if (named && *named != geometry.kind)
        std::cerr << format("note: %s holds a %s image, whatever its extension says\n", path.c_str(),
                            kind_text(geometry).c_str());
}

// A sector that --verify found different, with the status of its read back. The status tells a
// sector that could not be read from one that was read but holds other bytes.
struct SectorFailure {
    int track;
    int sector;
    DriveStatus status;
};

using Block = ImageCopy::Block;

// The track count of a plain 1541 disk, and the boundary for the probes: the first track in doubt
// is this plus one, 36.
constexpr int standard_tracks = 35;
// The DOS error code for a track or sector the drive does not accept. It is kept apart from read
// errors, since it speaks of the drive's or disk's limits and not of damage.
constexpr int illegal_track = 66;

// A disk with fewer tracks than the image answers 66 for the last one, and
// an unformatted one a read error without a sector header (20, 21):
// refused before anything is read or written, instead of a map of errors
// that would send the user to clean the drive's head.
void expect_tracks(SectorChannel &channel, unsigned device, int tracks, const std::string &remedy,
                   bool formatted_only) {
    // The probe's data is thrown away; what counts is the status of sector 0 on the highest track,
    // which stands for the tracks below it.
    Block probe{};
    const DriveStatus status = channel.probe(tracks, 0, probe.data()).status;
    // Looked at before the codes, because a transfer that failed on the bus says nothing about the
    // disk's tracks.
    if (status.bus_failed())
        fail_on_bus(status, device, format("reading track %d sector 0", tracks));
    if (status.code == illegal_track)
        fail(exit_usage, format("the disk in device %u has no track %d: %s", device, tracks, remedy.c_str()));
    // Reading passes false here: a last track without readable headers may be a damaged one, and
    // imgread carries on past bad sectors. Other read errors, 23 for example, pass in both cases.
    if (formatted_only && (status.code == 20 || status.code == 21))
        fail(exit_usage, format("the disk in device %u has no formatted track %d (%s): imgwrite writes onto a "
                                "formatted disk.\n  try: format it with that many tracks first; nothing was "
                                "written",
                                device, tracks, status.text.c_str()));
}

// How many tracks the 1541 disk in the drive has: 40 (or 42) when the drive
// reads track 36 (41), else 35; *refused tells whether the drive refused
// track 36 (66), so that the image's files can be checked for links beyond
// it. Fails where the drive refuses tracks that the disk's block map says
// are in use.
const geometry::Geometry &tracks_of_disk(SectorChannel &channel, unsigned device, bool *refused) {
    *refused = false;
    // Scratch space shared by the probes and the later read of track 18; the probes' contents are
    // not used, and the read overwrites them.
    Block block{};
    // Probes sector 0 of a track and hands back the drive's answer. A bus failure ends the command
    // here, so the callers below see only answers that say something about the disk.
    const auto readable = [&](int track) {
        const DriveStatus status = channel.probe(track, 0, block.data()).status;
        if (status.bus_failed())
            fail_on_bus(status, device, format("reading track %d sector 0 to count the disk's tracks", track));
        return status;
    };
    // Track 36 decides first. If it reads, track 41 separates 42 tracks from 40: 36 good and 41
    // refused gives 40, both good gives 42. In these cases *refused stays false and the block map
    // is not consulted.
    const DriveStatus beyond = readable(standard_tracks + 1);
    if (!is_error(beyond))
        return *geometry::find(geometry::Kind::d64, is_error(readable(41)) ? 40 : 42);
    *refused = beyond.code == illegal_track;
    // Track 36 did not read, so the disk's own block map is asked. This goes through read and not
    // probe, as the contents of track 18 sector 0 matter here, not just whether it answers.
    const SectorRead header = channel.read(18, 0, block.data());
    // A header that cannot be read counts like one without an extended block map: there is no
    // evidence of more tracks, and the count falls back to 35.
    const auto extension = is_error(header.status) ? std::nullopt : extended_bam(block);
    if (!extension || extension->blocks_used == 0)
        return geometry::standard(geometry::Kind::d64);
    // The map has blocks in use past track 35 and the drive answered 66 for track 36. Going on
    // with 35 tracks would drop those blocks without a word, so the command stops.
    if (*refused)
        fail(exit_drive_error,
             format("the disk in device %u has 40 tracks: its block map (in the %s layout) has %s in use on "
                    "tracks 36 to 40, but the drive refuses track 36 (%s). An image of 35 tracks would lack "
                    "them; nothing was written.\n  try: a drive whose DOS reads 40 tracks, or --tracks 35 to "
                    "copy only the first 35",
                    device, extension->layout, counted(static_cast<size_t>(extension->blocks_used), "block").c_str(),
                    beyond.text.c_str()));
    // The drive goes there but reads nothing: the map of errors says where.
    return *geometry::find(geometry::Kind::d64, 40);
}

// Reads in three stages: settle the kind, settle the number of tracks, then copy. The order
// matters, because the probing of track 36 makes sense only for a 1541 disk, and the copy needs
// the final geometry to lay out its sectors.
void imgread(const Tool &tool, const ImageArguments &arguments) {
    // Checked before any bus traffic; an image not completed is taken back.
    OutputFile out(arguments.image);
    DriveSession session(tool.options);
    SectorChannel channel(session.bus(), arguments.device, arguments.retries);
    // Kind detection needs a definite count, so an absent --tracks goes in as 35; the real count
    // of a 1541 disk is found further down.
    const int given_tracks = arguments.tracks != 0 ? arguments.tracks : standard_tracks;
    const DiskKind kind =
        disk_kind_to_read(session.bus(), channel, arguments.device, forced_kind(arguments), given_tracks);
    const geometry::Geometry *geometry = kind.geometry;
    // Tests the option itself and not given_tracks, which is 35 even when the user gave nothing
    // and would refuse the other kinds of disk.
    if (arguments.tracks != 0 && geometry->kind != geometry::Kind::d64)
        fail(exit_usage, format("--tracks %d is for 1541 disks; the disk on device %u is a %s disk of %d tracks",
                                arguments.tracks, arguments.device, kind_text(*geometry).c_str(), geometry->tracks));
    bool refused_beyond = false;
    // Without --tracks a 1541 disk is measured, and the geometry pointer may move to the 40 or 42
    // track layout. With --tracks, or for another kind, the count is already fixed and it is
    // enough to check that the last track exists.
    if (geometry->kind == geometry::Kind::d64 && arguments.tracks == 0)
        geometry = &tracks_of_disk(channel, arguments.device, &refused_beyond);
    else
        expect_tracks(channel, arguments.device, geometry->tracks,
                      format("it is no %d-track disk%s", geometry->tracks,
                             geometry->tracks > standard_tracks ? "; read it without --tracks" : ""),
                      false);
    // A G64 goes its own way with its own output routine, so neither the note on the extension nor
    // the sector copy below applies to it.
    if (arguments.programs.g64)
        return read_disk_g64(session.bus(), channel, kind, *geometry, arguments.device, arguments.programs.half_tracks,
                             out, tool.options.quiet);
    note_extension(arguments.image, *geometry);

    ImageCopy copy(*geometry, out, arguments.device, arguments.image, tool.options.quiet);
    try {
        if (arguments.programs.fast)
            read_disk_fast(session.bus(), channel, kind, *geometry, arguments.device, arguments.retries, copy);
        else
            for (int track = 1; track <= geometry->tracks; ++track)
                for (int sector = 0; sector < geometry->sectors_in(track); ++sector) {
                    // Asked before each sector, so an interrupt takes effect between two transfers
                    // and is handled by the catch below like other failures.
                    check_interrupt("reading the disk");
                    // Made anew and zeroed for each sector, so that a failed read cannot leave
                    // bytes of the sector before in the image.
                    Block block{};
                    copy.take(track, sector, channel.read(track, sector, block.data()), block);
                }
        // A drive that refuses track 36 of a disk whose block map has no
        // entries for it: the files' own links tell whether any goes on there.
        if (refused_beyond && geometry->tracks == standard_tracks)
            if (const auto beyond = file_beyond(copy.bytes(), *geometry))
                fail(exit_drive_error,
                     format("file \"%s\" on the disk in device %u goes on on track %d, which the drive refuses "
                            "(66, illegal track or sector): the disk has more than 35 tracks and the image would "
                            "lack the rest.\n  try: a drive whose DOS reads 40 tracks",
                            beyond->name.c_str(), arguments.device, beyond->track));
    } catch (const Failure &failure) {
        copy.stopped(failure);
    }
    copy.finish(channel.resets());
}

// What a write broken off part way leaves: plainly a mix.
std::string mixed_disk(unsigned device, int written, int sectors, const std::string &image) {
    if (written == 0)
        return format("nothing was written: the disk in device %u is as it was", device);
    // All sectors went out and the failure came afterwards, from closing the buffer or from a
    // driver warning. The count alone would then suggest a complete disk, so this case has its own
    // wording.
    if (written == sectors)
        return format("every sector of %s was sent, but not all may have reached the disk in device %u, which may "
                      "now hold a mix of old and new content.\n  try: write the image again (`vestrik imgwrite %u "
                      "%s`) before using the disk",
                      image.c_str(), device, device, image.c_str());
    return format("the disk in device %u now holds a mix of old and new content: %d of %d sectors are those "
                  "of %s, the rest is as before, and its directory and block map may not match its files.\n  "
                  "try: write the image again (`vestrik imgwrite %u %s`) before using the disk",
                  device, written, sectors, image.c_str(), device, image.c_str());
}

// The image is read and its size checked before a session exists, and the drive's kind and the
// disk's last track before the first write. Up to that point the disk is untouched; from the loop
// on, a failure carries a description of the state the disk is left in.
void imgwrite(const Tool &tool, const ImageArguments &arguments) {
    // Reading stops one byte past the largest image: nothing longer is one.
    size_t largest_image = 0;
    // The limit comes from the geometry table with error information counted in, so a new, larger
    // kind raises it by itself.
    for (const geometry::Geometry &candidate : geometry::geometries())
        largest_image = std::max(largest_image, candidate.image_size(true));
    const Bytes image = read_host_file(arguments.image, largest_image, "any disk image");
    // The size alone tells the layout. A 35-track D64 has 683 sectors of 256 bytes, 174848 in all;
    // with one error byte for each sector it is 175531.
    const auto layout = geometry::layout_for_size(image.size());
    if (!layout)
        fail(exit_usage, format("%s is no disk image: %zu bytes is the size of no D64 (174848, 175531, 196608, "
                                "197376, 205312, 206114), D71 (349696, 351062), D81 (819200, 822400), D80 "
                                "(533248) or D82 (1066496)",
                                arguments.image.c_str(), image.size()));
    const geometry::Geometry *geometry = layout->geometry;
    const int sectors = geometry->total_sectors();
    DriveSession session(tool.options);
    check_drive_takes(session.bus(), arguments.device, *geometry, forced_kind(arguments));
    SectorChannel channel(session.bus(), arguments.device, default_retries);
    // The last argument is true: writing needs sector headers on the disk, so an unformatted last
    // track is refused as well. A 40-track image meets a 35-track disk here and not at track 36,
    // with most of the disk overwritten.
    expect_tracks(channel, arguments.device, geometry->tracks,
                  format("%s has %d tracks and does not fit; nothing was written", arguments.image.c_str(),
                         geometry->tracks),
                  true);
    Progress progress("imgwrite", static_cast<size_t>(sectors) * BlockChannel::block_size, tool.options.quiet);
    std::vector<SectorFailure> mismatches;
    int written = 0;
    try {
        for (int track = 1; track <= geometry->tracks; ++track)
            for (int sector = 0; sector < geometry->sectors_in(track); ++sector) {
                check_interrupt("writing the disk");
                // The image is one run of blocks in track order. On a D64, track 1 has 21 sectors,
                // so track 2 sector 0 has index 21 and starts at byte 5376.
                const std::uint8_t *block =
                    image.data() + static_cast<size_t>(geometry->index(track, sector)) * BlockChannel::block_size;
                const std::string what = format("writing track %d sector %d", track, sector);
                // A hiccup on the bus is tried again; a drive error is not.
                expect_success(channel.write(track, sector, block), arguments.device, what);
                // The sector is read back right after its write. Differences are collected and the
                // loop goes on, so that the report at the end can list them together; a bus
                // failure stops at once, since it gives no verdict on the sector.
                if (arguments.verify) {
                    Block back{};
                    const DriveStatus verified = channel.probe(track, sector, back.data()).status;
                    if (verified.bus_failed())
                        fail_on_bus(verified, arguments.device, format("verifying track %d sector %d", track, sector));
                    // A drive error on reading back counts as a difference too, and is tested
                    // first, because the buffer then need not hold the sector's contents.
                    if (is_error(verified) || std::memcmp(back.data(), block, back.size()) != 0)
                        mismatches.push_back({track, sector, verified});
                }
                // Counts sectors sent, including those that differed on reading back; mixed_disk
                // builds its description from this number.
                ++written;
                progress.update(static_cast<size_t>(written) * BlockChannel::block_size,
                                format("track %2d sector %2d", track, sector));
            }
        // The last word on whether the blocks reached the disk is the
        // status after the buffer is closed.
        expect_success(channel.close(), arguments.device, "closing the block buffer after the writes");
        // A warning from the driver is treated as a failure even though the writes reported
        // success; the latest one is quoted.
        if (const auto said = warnings_since_work(); !said.empty())
            fail(exit_drive_error, format("writing the image to device %u: the driver said: %s", arguments.device,
                                          said.back().c_str()));
    } catch (const Failure &failure) {
        // The progress display is ended before the message, and the new failure keeps the original
        // exit status, adding only what has become of the disk.
        progress.finish();
        fail(failure.status(),
             format("%s\n  %s", failure.what(), mixed_disk(arguments.device, written, sectors, arguments.image).c_str()));
    }
    progress.finish();
    // Stands outside the try block, so a verify that found differences lists the sectors and does
    // not get the text about a write broken off part way.
    if (!mismatches.empty()) {
        for (const SectorFailure &mismatch : mismatches)
            std::cout << format("  track %d sector %d differs after writing (%s)\n", mismatch.track, mismatch.sector,
                                mismatch.status.text.c_str());
        fail(exit_drive_error, format("verifying the disk on device %u failed: %s %s from %s", arguments.device,
                                      counted(mismatches.size(), "sector").c_str(),
                                      mismatches.size() == 1 ? "differs" : "differ", arguments.image.c_str()));
    }
    if (!tool.options.quiet) {
        std::cout << format("wrote %d sectors of %s to device %u%s\n", sectors, arguments.image.c_str(),
                            arguments.device, arguments.verify ? ", verified" : "");
        // The error bytes lie behind the last block in the file, and the loop above indexes blocks
        // only, so they were not sent.
        if (layout->error_info)
            std::cout << "note: the image's error information cannot be written to a disk and was left out\n";
    }
}

} // namespace

// The arguments live in a shared pointer because the commands run after this function has
// returned; the callbacks copy the pointer and keep the struct alive.
void add_image_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<ImageArguments>();

    // Captures the pointer by reference, which is enough as it is called only within this
    // function. The check ignores case, so "D64" is accepted like "d64".
    const auto add_format = [&arguments](CLI::App *command, const char *help) {
        command->add_option("--format", arguments->format, std::string(help) + "; one of d64, d71, d81, d80, d82")
            ->check(CLI::IsMember({"d64", "d71", "d81", "d80", "d82"}, CLI::ignore_case));
    };
    auto *read = app.add_subcommand("imgread", "Copy a whole disk into an image of the drive's kind (D64, D71, "
                                               "D81, D80, D82), carrying on past bad sectors");
    add_device(*read, arguments->device);
    read->add_option("IMAGE", arguments->image, "The image file to write")->required();
    add_format(read, "The disk's kind (default: from the drive's identification and the disk's header)");
    read->add_option("--retries", arguments->retries,
                     "Reads of a sector again after one that failed (a read error of the disk, or a transfer that "
                     "failed on the bus, after which the bus is brought back first) before it counts as bad")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    // The check lets only the three counts through, so the 0 that stands for "not given" remains
    // distinct from a choice by the user.
    read->add_option("--tracks", arguments->tracks,
                     "Tracks on a 1541 disk, 35, 40 or 42 (default: as many as the disk has)")
        ->check(CLI::IsMember({35, 40, 42}));
    add_drive_program_options(*read, arguments->programs);
    runs(read, tool, [&tool, arguments] { imgread(tool, *arguments); });

    auto *write = app.add_subcommand("imgwrite", "Write a disk image onto the disk, sector by sector, when the "
                                                 "drive takes its kind");
    add_device(*write, arguments->device);
    write->add_option("IMAGE", arguments->image, "The image file to read (its size tells its kind)")->required();
    add_format(write, "The image's kind, to confirm it (needed for a drive that cannot be identified)");
    write->add_flag("--verify", arguments->verify, "Read every sector back and compare");
    runs(write, tool, [&tool, arguments] { imgwrite(tool, *arguments); });
}

} // namespace vestrik::tool
