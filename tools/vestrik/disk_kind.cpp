#include "disk_kind.h"

#include "dos.h"
#include "failure.h"
#include "interrupt.h"
#include "tool.h"

#include <array>
#include <iostream>

namespace vestrik::tool {
namespace {

constexpr int identify_attempts = 3;

// Only a D64 has its track count looked up; for other kinds tracks is ignored. A count that find
// does not know falls back to the standard geometry. Callers keep the address of the result in
// DiskKind, so it must refer to something that outlives the call.
const geometry::Geometry &geometry_of(geometry::Kind kind, int tracks) {
    const geometry::Geometry *geometry = kind == geometry::Kind::d64 ? geometry::find(kind, tracks) : nullptr;
    return geometry ? *geometry : geometry::standard(kind);
}

// Where the drive takes two kinds, one block of the disk tells which it
// holds: a 1571 disk has bit 7 of 18/0 byte 3 set, and the BAM chain of an
// 8250 disk goes on from 38/3 to 38/6 where an 8050 disk's goes to the
// directory at 39/1.
struct DiskProbe {
    // Compared with the family's native kind, and also the answer when is_other says no.
    geometry::Kind family_kind;
    int track;
    int sector;
    bool (*is_other)(const std::uint8_t *block);
    geometry::Kind other;
};
// With byte 3 of 18/0 at 0x00 the first probe answers d64, with 0x80 d71. The second needs both
// link bytes, 39 and then 1, to answer d80.
constexpr std::array probes{
    DiskProbe{geometry::Kind::d71, 18, 0, [](const std::uint8_t *b) { return (b[3] & 0x80) == 0; },
              geometry::Kind::d64},
    DiskProbe{geometry::Kind::d82, 38, 3, [](const std::uint8_t *b) { return b[0] == 39 && b[1] == 1; },
              geometry::Kind::d80},
};

// nullopt when the disk does not let the block be read; the family's own
// kind then stands. A block the bus does not let through is a failure.
std::optional<geometry::Kind> kind_on_disk(SectorChannel &channel, unsigned device, const geometry::Family &family) {
    for (const DiskProbe &probe : probes) {
        if (probe.family_kind != family.native)
            continue;
        std::array<std::uint8_t, BlockChannel::block_size> block{};
        const SectorRead read = channel.probe(probe.track, probe.sector, block.data());
        if (read.status.bus_failed())
            fail_on_bus(read.status, device, format("reading track %d sector %d to tell the disk's kind",
                                                    probe.track, probe.sector));
        if (is_error(read.status))
            return std::nullopt;
        return probe.is_other(block.data()) ? probe.other : probe.family_kind;
    }
    return family.native;
}

// The disk's own kind for an identified drive; one identification is
// enough, as a second could fail where the first answered.
void refine(SectorChannel &channel, unsigned device, DiskKind &kind) {
    if (kind.family)
        kind.geometry =
            &geometry::standard(kind_on_disk(channel, device, *kind.family).value_or(kind.family->native));
}

// A drive that does not answer the identification for a failure on the
// bus (rather than for not knowing the memory read) cannot be read either.
void expect_reachable(const DiskKind &kind, unsigned device, const std::string &what) {
    if (kind.family == nullptr && kind.drive.empty() && kind.failure.bus_error != VESTRIK_BUS_OK &&
        kind.failure.bus_error != VESTRIK_BUS_UNKNOWN)
        fail_on_bus(kind.failure, device, what);
}

} // namespace

DiskKind identify_drive(Bus &bus, unsigned device) {
    DiskKind kind;
    for (int attempt = 0; attempt < identify_attempts; ++attempt) {
        if (attempt > 0)
            resynchronise(bus, device);
        cbm_device_type type = DEVICE_TYPE_UNKNOWN;
        const char *name = nullptr;
        (void)bus.take_bus_error();
        if (bus.identify(device, &type, &name) != 0) {
            kind.failure = bus.take_bus_error();
            kind.failure.code = -1;
            kind.failure.text = "the drive did not answer the identification";
            if (kind.failure.bus_error == VESTRIK_BUS_NO_DEVICE || interrupted())
                break; // nobody there: asking again changes nothing
            continue;
        }
        kind.drive = name ? name : "";
        kind.type = type;
        kind.family = family_of(type);
        kind.failure = DriveStatus{0, "", VESTRIK_BUS_OK, ""};
        break;
    }
    return kind;
}

DiskKind disk_kind(Bus &bus, unsigned device) {
    DiskKind kind = identify_drive(bus, device);
    SectorChannel channel(bus, device, default_retries);
    refine(channel, device, kind);
    return kind;
}

DiskKind disk_kind_to_read(Bus &bus, SectorChannel &channel, unsigned device, std::optional<geometry::Kind> forced,
                           int tracks) {
    DiskKind kind = identify_drive(bus, device);
    expect_reachable(kind, device, "identifying the drive");
    if (forced) {
        kind.geometry = &geometry_of(*forced, tracks);
        if (kind.family && !kind.family->takes_kind(*forced))
            fail(exit_usage, format("a %s disk does not fit the %s on device %u, which takes %s.\n  try: "
                                    "--format %s, or leave --format out to let the drive decide",
                                    kind_text(*kind.geometry).c_str(), kind.drive.c_str(), device,
                                    kinds_taken(*kind.family).c_str(), geometry::name_of(kind.family->native)));
        return kind;
    }
    if (!kind.family) {
        kind.geometry = &geometry_of(geometry::Kind::d64, tracks);
        std::cerr << format("note: the drive on device %u %s; reading the disk as a 1541 disk (D64).\n  to "
                            "choose another kind: --format d71|d81|d80|d82\n",
                            device, kind.drive.empty() ? "did not answer the identification" : "is of no known kind");
        return kind;
    }
    refine(channel, device, kind);
    kind.geometry = &geometry_of(kind.geometry->kind, tracks);
    return kind;
}

void check_drive_takes(Bus &bus, unsigned device, const geometry::Geometry &geometry,
                       std::optional<geometry::Kind> forced) {
    if (forced && *forced != geometry.kind)
        fail(exit_usage, format("the image is a %s image, not %s as --format says", kind_text(geometry).c_str(),
                                upper_name(*forced).c_str()));
    const DiskKind drive = identify_drive(bus, device);
    expect_reachable(drive, device, "identifying the drive");
    if (drive.family && !drive.family->takes_kind(geometry.kind))
        fail(exit_usage, format("a %s image does not fit the %s on device %u, which takes %s; nothing was "
                                "written.\n  try: a drive that takes %s disks",
                                kind_text(geometry).c_str(), drive.drive.c_str(), device,
                                kinds_taken(*drive.family).c_str(), upper_name(geometry.kind).c_str()));
    // A 1571 takes track 36 on as the first of a double-sided disk's second
    // side: the extra tracks of a 1541 disk would land there.
    if (drive.family && drive.family->native == geometry::Kind::d71 && geometry.kind == geometry::Kind::d64 &&
        geometry.tracks > geometry::standard(geometry::Kind::d64).tracks)
        fail(exit_usage, format("a %d-track D64 image does not fit the %s on device %u, which takes tracks 36 "
                                "and beyond as the second side of a double-sided disk; nothing was written.\n  "
                                "try: a 1541 whose DOS writes %d tracks",
                                geometry.tracks, drive.drive.c_str(), device, geometry.tracks));
    if (!drive.family && geometry.kind != geometry::Kind::d64 && !forced)
        fail(exit_usage, format("the drive on device %u %s, so it is not known to take a %s image; nothing "
                                "was written.\n  try: --format %s to write it all the same",
                                device, drive.drive.empty() ? "did not answer the identification" : "is of no known kind",
                                kind_text(geometry).c_str(), geometry.name));
}

} // namespace vestrik::tool
