// Whole disks: imgread copies a disk into an image of the drive's kind with
// block reads, carrying on past bad sectors; imgwrite writes an image back
// onto a disk of a drive that takes it.
#include "arguments.h"
#include "disk_kind.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "host_files.h"
#include "interrupt.h"
#include "progress.h"
#include "tool.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iostream>
#include <memory>

namespace vestrik::tool {
namespace {

struct ImageArguments {
    unsigned device = 8;
    std::string image;
    int retries = 2;
    int tracks = 35;
    std::string format; // "" = the drive's kind
    bool verify = false;
};

std::optional<geometry::Kind> forced_kind(const ImageArguments &arguments) {
    if (arguments.format.empty())
        return std::nullopt;
    return parse_kind(arguments.format);
}

// The image file's extension when it names another kind than the image holds.
void note_extension(const std::string &path, const geometry::Geometry &geometry) {
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return;
    const auto named = parse_kind(path.substr(dot + 1));
    if (named && *named != geometry.kind)
        std::cerr << format("note: %s holds a %s image, whatever its extension says\n", path.c_str(),
                            kind_text(geometry).c_str());
}

struct SectorFailure {
    int track;
    int sector;
    DriveStatus status;
};

using Block = std::array<std::uint8_t, BlockChannel::block_size>;

constexpr int bus_attempts = 3;

void print_error_map(std::ostream &out, const geometry::Geometry &geometry, const Bytes &error_bytes,
                     const std::vector<SectorFailure> &failures) {
    out << "error map (. read; a digit is the sector's error code in the image):\n";
    for (int track = 1; track <= geometry.tracks; ++track) {
        std::string row;
        for (int sector = 0; sector < geometry.sectors_in(track); ++sector) {
            const std::uint8_t code = error_bytes[static_cast<size_t>(geometry.index(track, sector))];
            row += code == 1 ? '.' : "0123456789abcdef"[code & 0x0f];
        }
        out << format("track %*d %s\n", geometry.tracks >= 100 ? 3 : 2, track, row.c_str());
    }
    for (const SectorFailure &failure : failures)
        out << format("  track %d sector %d: %s\n", failure.track, failure.sector, failure.status.text.c_str());
}

// Reads one sector, trying again after a failure; the last status counts.
DriveStatus read_sector(BlockChannel &channel, int track, int sector, int retries, Block &block, bool *delivered) {
    DriveStatus status;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        status = channel.read(track, sector, block.data(), delivered);
        if (status.code >= 0 && !is_error(status))
            return status;
    }
    return status;
}

// A disk with fewer tracks than the image answers 66 for the last one:
// refused before anything is read or written, instead of a map of errors
// that would send the user to clean the drive's head.
void expect_tracks(BlockChannel &channel, unsigned device, int tracks, const std::string &remedy) {
    Block probe{};
    const DriveStatus status = channel.read(tracks, 0, probe.data());
    if (status.code == 66)
        fail(exit_usage, format("the disk in device %u has no track %d: %s", device, tracks, remedy.c_str()));
}

void imgread(const Tool &tool, const ImageArguments &arguments) {
    // Checked before any bus traffic; an image not completed is taken back.
    OutputFile out(arguments.image);
    DriveSession session(tool.options);
    const geometry::Geometry &geometry =
        *disk_kind_to_read(session.bus(), arguments.device, forced_kind(arguments), arguments.tracks).geometry;
    if (arguments.tracks != 35 && geometry.kind != geometry::Kind::d64)
        fail(exit_usage, format("--tracks %d is for 1541 disks; the disk on device %u is a %s disk of %d tracks",
                                arguments.tracks, arguments.device, kind_text(geometry).c_str(), geometry.tracks));
    const int sectors = geometry.total_sectors();
    note_extension(arguments.image, geometry);

    Bytes error_bytes(static_cast<size_t>(sectors), 1);
    std::vector<SectorFailure> failures;
    Progress progress("imgread", static_cast<size_t>(sectors) * BlockChannel::block_size, tool.options.quiet);
    int track = 1;
    int sector = 0;
    try {
        BlockChannel channel(session.bus(), arguments.device);
        expect_tracks(channel, arguments.device, geometry.tracks,
                      format("it is no %d-track disk%s", geometry.tracks,
                             geometry.tracks == 40 ? "; read it without --tracks" : ""));
        for (track = 1; track <= geometry.tracks; ++track)
            for (sector = 0; sector < geometry.sectors_in(track); ++sector) {
                check_interrupt("reading the disk");
                Block block{};
                bool delivered = false;
                const DriveStatus status = read_sector(channel, track, sector, arguments.retries, block, &delivered);
                // Without a disk or an answering drive no later sector can
                // be read either: stop instead of mapping the whole disk bad.
                if (status.code == 99 || status.code == 74)
                    expect_success(status, arguments.device, format("reading track %d sector %d", track, sector));
                if (status.code < 0)
                    fail(exit_drive_error,
                         format("reading track %d sector %d on device %u failed: %s\n  try: "
                                "`vestrik status %u`, then `vestrik reset`",
                                track, sector, arguments.device, status.text.c_str(), arguments.device));
                if (is_error(status)) {
                    // Zeros only where nothing arrived.
                    if (!delivered)
                        block.fill(0);
                    error_bytes[static_cast<size_t>(geometry.index(track, sector))] =
                        geometry::error_byte_for_status(status.code);
                    failures.push_back({track, sector, status});
                }
                out.write(block.data(), block.size());
                const size_t done = static_cast<size_t>(geometry.index(track, sector) + 1) * block.size();
                if (progress.due(done))
                    progress.update(done, format("track %2d sector %2d", track, sector));
            }
    } catch (const Failure &failure) {
        progress.finish();
        const int read = geometry.index(std::min(track, geometry.tracks), sector);
        if (read == 0 || failure.status() == exit_host_file || out.written_through())
            throw; // nothing worth keeping, or nowhere to keep it
        fail(failure.status(), format("%s\n  the %d of %d sectors read before track %d sector %d are kept in %s",
                                      failure.what(), read, sectors, track, sector, out.keep_partial().c_str()));
    }
    progress.finish();
    // The D80 and D82 have no error-info variant: their map goes to the
    // output only.
    if (!failures.empty() && geometry.error_info)
        out.write(error_bytes);
    out.commit();

    if (failures.empty()) {
        if (!tool.options.quiet)
            std::cout << format("read %d sectors from device %u into %s, a %s image\n", sectors, arguments.device,
                                arguments.image.c_str(), kind_text(geometry).c_str());
        return;
    }
    print_error_map(std::cout, geometry, error_bytes, failures);
    fail(exit_drive_error, format("%zu of %d sectors on device %u could not be read; %s holds what the drive "
                                  "delivered of them (zeros where nothing came)%s.\n"
                                  "  try: --retries with a larger number, or clean the drive's head",
                                  failures.size(), sectors, arguments.device, arguments.image.c_str(),
                                  geometry.error_info ? " and the error information"
                                                      : " (a D80 or D82 image has no room for error information)"));
}

// What a write broken off part way leaves: plainly a mix.
std::string mixed_disk(unsigned device, int written, int sectors, const std::string &image) {
    if (written == 0)
        return format("nothing was written: the disk in device %u is as it was", device);
    return format("the disk in device %u now holds a mix of old and new content: %d of %d sectors are those "
                  "of %s, the rest is as before, and its directory and block map may not match its files.\n  "
                  "try: write the image again (`vestrik imgwrite %u %s`) before using the disk",
                  device, written, sectors, image.c_str(), device, image.c_str());
}

void imgwrite(const Tool &tool, const ImageArguments &arguments) {
    // Reading stops one byte past the largest image: nothing longer is one.
    size_t largest_image = 0;
    for (const geometry::Geometry &candidate : geometry::geometries())
        largest_image = std::max(largest_image, candidate.image_size(true));
    const Bytes image = read_host_file(arguments.image, largest_image, "any disk image");
    const auto layout = geometry::layout_for_size(image.size());
    if (!layout)
        fail(exit_usage, format("%s is no disk image: %zu bytes is the size of no D64 (174848, 175531, 196608, "
                                "197376), D71 (349696, 351062), D81 (819200, 822400), D80 (533248) or D82 "
                                "(1066496)",
                                arguments.image.c_str(), image.size()));
    const geometry::Geometry *geometry = layout->geometry;
    const int sectors = geometry->total_sectors();
    DriveSession session(tool.options);
    check_drive_takes(session.bus(), arguments.device, *geometry, forced_kind(arguments));
    BlockChannel channel(session.bus(), arguments.device);
    expect_tracks(channel, arguments.device, geometry->tracks,
                  format("%s has %d tracks and does not fit; nothing was written", arguments.image.c_str(),
                         geometry->tracks));
    Progress progress("imgwrite", static_cast<size_t>(sectors) * BlockChannel::block_size, tool.options.quiet);
    std::vector<SectorFailure> mismatches;
    int written = 0;
    try {
        for (int track = 1; track <= geometry->tracks; ++track)
            for (int sector = 0; sector < geometry->sectors_in(track); ++sector) {
                check_interrupt("writing the disk");
                const std::uint8_t *block =
                    image.data() + static_cast<size_t>(geometry->index(track, sector)) * BlockChannel::block_size;
                const std::string what = format("writing track %d sector %d", track, sector);
                // A hiccup on the bus is tried again; a drive error is not.
                DriveStatus status;
                for (int attempt = 0; attempt < bus_attempts; ++attempt) {
                    status = channel.write(track, sector, block);
                    if (status.code >= 0)
                        break;
                }
                if (status.code < 0)
                    fail(exit_drive_error,
                         format("%s on device %u failed: %s", what.c_str(), arguments.device, status.text.c_str()));
                expect_success(status, arguments.device, what);
                if (arguments.verify) {
                    Block back{};
                    const DriveStatus verified = read_sector(channel, track, sector, 0, back, nullptr);
                    if (verified.code < 0 || is_error(verified) || std::memcmp(back.data(), block, back.size()) != 0)
                        mismatches.push_back({track, sector, verified});
                }
                ++written;
                progress.update(static_cast<size_t>(written) * BlockChannel::block_size,
                                format("track %2d sector %2d", track, sector));
            }
    } catch (const Failure &failure) {
        progress.finish();
        fail(failure.status(),
             format("%s\n  %s", failure.what(), mixed_disk(arguments.device, written, sectors, arguments.image).c_str()));
    }
    progress.finish();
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
        if (layout->error_info)
            std::cout << "note: the image's error information cannot be written to a disk and was left out\n";
    }
}

} // namespace

void add_image_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<ImageArguments>();

    const auto add_format = [&arguments](CLI::App *command, const char *help) {
        command->add_option("--format", arguments->format, std::string(help) + "; one of d64, d71, d81, d80, d82")
            ->check(CLI::IsMember({"d64", "d71", "d81", "d80", "d82"}, CLI::ignore_case));
    };
    auto *read = app.add_subcommand("imgread", "Copy a whole disk into an image of the drive's kind (D64, D71, "
                                               "D81, D80, D82), carrying on past bad sectors");
    add_device(*read, arguments->device);
    read->add_option("IMAGE", arguments->image, "The image file to write")->required();
    add_format(read, "The disk's kind (default: from the drive's identification and the disk's header)");
    read->add_option("--retries", arguments->retries, "Reads of a failing sector before it counts as bad")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    read->add_option("--tracks", arguments->tracks, "Tracks on a 1541 disk, 35 or 40")
        ->check(CLI::IsMember({35, 40}))
        ->capture_default_str();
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
