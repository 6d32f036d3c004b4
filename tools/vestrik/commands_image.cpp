// Whole disks: imgread copies a disk into a D64 image with block reads,
// carrying on past bad sectors; imgwrite writes an image back onto a disk.
#include "arguments.h"
#include "d64_layout.h"
#include "dos.h"
#include "drive_session.h"
#include "failure.h"
#include "interrupt.h"
#include "owned.h"
#include "progress.h"
#include "tool.h"

#include <array>
#include <cerrno>
#include <cstdio>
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
    bool verify = false;
};

struct SectorFailure {
    int track;
    int sector;
    DriveStatus status;
};

using Block = std::array<std::uint8_t, BlockChannel::block_size>;

constexpr int bus_attempts = 3;

void print_error_map(std::ostream &out, int tracks, const Bytes &error_bytes,
                     const std::vector<SectorFailure> &failures) {
    out << "error map (. read; a digit is the sector's error code in the image):\n";
    for (int track = 1; track <= tracks; ++track) {
        std::string row;
        for (int sector = 0; sector < sectors_per_track(track); ++sector) {
            const std::uint8_t code = error_bytes[static_cast<size_t>(sector_index(track, sector))];
            row += code == 1 ? '.' : "0123456789abcdef"[code & 0x0f];
        }
        out << format("track %2d %s\n", track, row.c_str());
    }
    for (const SectorFailure &failure : failures)
        out << format("  track %d sector %d: %s\n", failure.track, failure.sector, failure.status.text.c_str());
}

// Reads one sector, trying again after a failure; the last status counts.
DriveStatus read_sector(BlockChannel &channel, int track, int sector, int retries, Block &block) {
    DriveStatus status;
    for (int attempt = 0; attempt <= retries; ++attempt) {
        status = channel.read(track, sector, block.data());
        if (status.code >= 0 && !is_error(status))
            return status;
    }
    return status;
}

void imgread(const Tool &tool, const ImageArguments &arguments) {
    const D64Geometry geometry{arguments.tracks, false};
    const int sectors = sector_count(geometry.tracks);
    // The driver opens first, so that a missing one leaves no empty image behind.
    DriveSession session(tool.options);
    const std::string partial = arguments.image + ".partial";
    File out(std::fopen(partial.c_str(), "wb"));
    if (!out)
        fail(exit_usage, format("cannot write %s: %s", partial.c_str(), std::strerror(errno)));

    Bytes error_bytes(static_cast<size_t>(sectors), 1);
    std::vector<SectorFailure> failures;
    Progress progress("imgread", static_cast<size_t>(sectors) * BlockChannel::block_size, tool.options.quiet);
    int track = 1;
    int sector = 0;
    try {
        BlockChannel channel(session.bus(), arguments.device);
        for (track = 1; track <= geometry.tracks; ++track)
            for (sector = 0; sector < sectors_per_track(track); ++sector) {
                check_interrupt("reading the disk");
                Block block{};
                const DriveStatus status = read_sector(channel, track, sector, arguments.retries, block);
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
                    block.fill(0);
                    error_bytes[static_cast<size_t>(sector_index(track, sector))] = error_byte_for_status(status.code);
                    failures.push_back({track, sector, status});
                }
                if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size())
                    fail(exit_drive_error, format("cannot write %s: %s", partial.c_str(), std::strerror(errno)));
                const size_t done = static_cast<size_t>(sector_index(track, sector) + 1) * block.size();
                progress.update(done, format("track %2d sector %2d", track, sector));
            }
    } catch (const Failure &failure) {
        progress.finish();
        const int read = sector_index(std::min(track, geometry.tracks), sector);
        if (read == 0) { // nothing worth keeping
            out.reset();
            std::remove(partial.c_str());
            throw;
        }
        fail(failure.status(), format("%s\n  the %d of %d sectors read before track %d sector %d are kept in %s",
                                      failure.what(), read, sectors, track, sector, partial.c_str()));
    }
    progress.finish();
    if (!failures.empty() && std::fwrite(error_bytes.data(), 1, error_bytes.size(), out.get()) != error_bytes.size())
        fail(exit_drive_error, format("cannot write %s: %s", partial.c_str(), std::strerror(errno)));
    if (std::fflush(out.get()) != 0 || std::fclose(out.release()) != 0 ||
        std::rename(partial.c_str(), arguments.image.c_str()) != 0)
        fail(exit_drive_error, format("cannot write %s: %s", arguments.image.c_str(), std::strerror(errno)));

    if (failures.empty()) {
        if (!tool.options.quiet)
            std::cout << format("read %d sectors from device %u into %s\n", sectors, arguments.device,
                                arguments.image.c_str());
        return;
    }
    print_error_map(std::cout, geometry.tracks, error_bytes, failures);
    fail(exit_drive_error, format("%zu of %d sectors on device %u could not be read; %s holds zeros for them "
                                  "and the error information.\n  try: --retries with a larger number, or clean "
                                  "the drive's head",
                                  failures.size(), sectors, arguments.device, arguments.image.c_str()));
}

void imgwrite(const Tool &tool, const ImageArguments &arguments) {
    const Bytes image = read_host_file(arguments.image);
    const auto geometry = geometry_for_size(image.size());
    if (!geometry)
        fail(exit_usage, format("%s is no D64 image: %zu bytes (a D64 holds 174848, 175531, 196608 or 197376)",
                                arguments.image.c_str(), image.size()));
    const int sectors = sector_count(geometry->tracks);
    DriveSession session(tool.options);
    BlockChannel channel(session.bus(), arguments.device);
    Progress progress("imgwrite", static_cast<size_t>(sectors) * BlockChannel::block_size, tool.options.quiet);
    std::vector<SectorFailure> mismatches;
    int written = 0;
    try {
        for (int track = 1; track <= geometry->tracks; ++track)
            for (int sector = 0; sector < sectors_per_track(track); ++sector) {
                check_interrupt("writing the disk");
                const std::uint8_t *block =
                    image.data() + static_cast<size_t>(sector_index(track, sector)) * BlockChannel::block_size;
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
                    const DriveStatus verified = read_sector(channel, track, sector, 0, back);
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
             format("%s\n  %d of %d sectors were written; the disk is incomplete", failure.what(), written, sectors));
    }
    progress.finish();
    if (!mismatches.empty()) {
        for (const SectorFailure &mismatch : mismatches)
            std::cout << format("  track %d sector %d differs after writing (%s)\n", mismatch.track, mismatch.sector,
                                mismatch.status.text.c_str());
        fail(exit_drive_error, format("verifying the disk on device %u failed: %zu sectors differ from %s",
                                      arguments.device, mismatches.size(), arguments.image.c_str()));
    }
    if (!tool.options.quiet) {
        std::cout << format("wrote %d sectors of %s to device %u%s\n", sectors, arguments.image.c_str(),
                            arguments.device, arguments.verify ? ", verified" : "");
        if (geometry->error_info)
            std::cout << "note: the image's error information cannot be written to a disk and was left out\n";
    }
}

} // namespace

void add_image_commands(CLI::App &app, Tool &tool) {
    auto arguments = std::make_shared<ImageArguments>();

    auto *read = app.add_subcommand("imgread", "Copy a whole disk into a D64 image, carrying on past bad sectors");
    add_device(*read, arguments->device);
    read->add_option("IMAGE", arguments->image, "The D64 image to write")->required();
    read->add_option("--retries", arguments->retries, "Reads of a failing sector before it counts as bad")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    read->add_option("--tracks", arguments->tracks, "Tracks on the disk, 35 or 40")
        ->check(CLI::IsMember({35, 40}))
        ->capture_default_str();
    runs(read, tool, [&tool, arguments] { imgread(tool, *arguments); });

    auto *write = app.add_subcommand("imgwrite", "Write a D64 image onto the disk, sector by sector");
    add_device(*write, arguments->device);
    write->add_option("IMAGE", arguments->image, "The D64 image to read")->required();
    write->add_flag("--verify", arguments->verify, "Read every sector back and compare");
    runs(write, tool, [&tool, arguments] { imgwrite(tool, *arguments); });
}

} // namespace vestrik::tool
