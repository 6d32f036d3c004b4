/*
 * Tells drive models apart by a footprint, two bytes read from the drive's memory. identify() asks
 * for the pair at 0xFF40 and examine() looks it up in a table, first fetching the pair at 0xFFFE
 * if several variants share the first one. A successful request leaves the drive talking, so it is
 * untalked before the next command. A footprint missing from the table is written into the shared
 * text unknownDevice, which then serves as the name.
 */
#include "drive/identification.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "bus/bus.h"
#include "bus/command_channel.h"
#include "drive/memory_command.h"

namespace vestrik::drive {

// Callers get a pointer to this buffer, not a copy, so the next unknown footprint changes the text
// they hold.
char unknownDevice[28] = "*unknown*, footprint=<....>";

namespace {

struct Footprint {
    std::uint16_t footprint;
    const char *name;
    cbm_device_type type;
};

// Searched from the front, so the order of the rows does not matter while each footprint stands
// once. The row for 0xAAAA must stay: plain_1541() uses what it finds without checking for the
// end.
constexpr std::array footprints{
    Footprint{0x01BA, "1581", DEVICE_TYPE_1581},
    Footprint{0x02AC, "1571", DEVICE_TYPE_1571},
    Footprint{0x094C, "Prologic DOS", DEVICE_TYPE_1541},
    Footprint{0x10CA, "DolphinDOS 1541", DEVICE_TYPE_1541},
    Footprint{0x180D, "Turbo Access / Turbo Trans", DEVICE_TYPE_1541},
    Footprint{0x20F8, "4040", DEVICE_TYPE_4040},
    Footprint{0x2710, "ProfessionalDOS 1541", DEVICE_TYPE_1541},
    Footprint{0x32F0, "3040", DEVICE_TYPE_3040},
    Footprint{0x6F10, "SpeedDOS 1541", DEVICE_TYPE_1541},
    Footprint{0x8085, "JiffyDOS 1541", DEVICE_TYPE_1541},
    Footprint{0xAAAA, "1540 or 1541", DEVICE_TYPE_1541},
    Footprint{0xAEEA, "64'er DOS 1541", DEVICE_TYPE_1541},
    Footprint{0xC320, "4040", DEVICE_TYPE_4040},
    Footprint{0xC611, "8250 dos2.7", DEVICE_TYPE_8250},
    Footprint{0xC866, "8250 dos2.7", DEVICE_TYPE_8250},
    Footprint{0xCD18, "1541C", DEVICE_TYPE_1541},
    Footprint{0xF00F, "1541-II", DEVICE_TYPE_1541},
    Footprint{0xF2E9, "8050 dos2.5", DEVICE_TYPE_8050},
    Footprint{0xFEB6, "2031", DEVICE_TYPE_2031},
    Footprint{0xFED7, "1570", DEVICE_TYPE_1570},
};

// The plain 1540/1541 ROMs share the footprint 0xAAAA with several variants;
// the footprint at 0xFFFE tells them apart, the plain ROMs holding 0xFE67.
constexpr std::uint16_t ambiguous_footprint = 0xAAAA;
constexpr std::uint16_t plain_rom_vector = 0xFE67;
constexpr unsigned first_footprint_address = 0xFF40;
constexpr unsigned second_footprint_address = 0xFFFE;

// Where the four letters of an unknown footprint go in unknownDevice.
constexpr std::size_t letters_at = 22;
// The letters take positions 22 to 25, leaving '>' at 26 and the terminator at 27.
static_assert(sizeof(unknownDevice) == 28 && letters_at + 4 < sizeof(unknownDevice) - 1);

struct Outcome {
    int result;
    cbm_device_type type;
    const char *name;
};

const Footprint &plain_1541() noexcept {
    return *std::find_if(footprints.begin(), footprints.end(), [](const Footprint &row) {
        return row.footprint == ambiguous_footprint;
    });
}

Outcome look_up(std::uint16_t footprint) noexcept {
    const auto *row = std::find_if(footprints.begin(), footprints.end(), [&](const Footprint &r) {
        return r.footprint == footprint;
    });
    if (row != footprints.end()) {
        return {0, row->type, row->name};
    }
    // One letter per hex digit, highest digit first, from '@' for 0 to 'O' for 15: 0x12AF becomes
    // "ABJO".
    for (std::size_t digit = 0; digit < 4; ++digit) {
        const unsigned value = (footprint >> (12 - 4 * digit)) & 0xFU;
        unknownDevice[letters_at + digit] = static_cast<char>('@' + value);
    }
    // An unknown model still counts as success; -1 is kept for a first footprint that could not be
    // read.
    return {0, DEVICE_TYPE_UNKNOWN, unknownDevice};
}

// Asks the drive for the two bytes at address and leaves it talking; the
// reply holds them and one more byte, which is not used.
bool request_footprint(cbm_handle handle, unsigned char device, unsigned address) noexcept {
    const auto command = memory_command(memory_read, address, 2);
    return bus::exec_command(handle, device, command.data(), command.size()) == 0 &&
           bus::talk(handle, device, bus::command_channel) == 0;
}

bool read_footprint(cbm_handle handle, std::uint16_t &footprint) noexcept {
    std::array<unsigned char, 3> reply{};
    if (bus::raw_read(handle, reply.data(), reply.size()) != static_cast<int>(reply.size())) {
        return false;
    }
    // The low byte comes first: 0xBA, 0x01 gives 0x01BA, the 1581.
    footprint = static_cast<std::uint16_t>(reply[0] | (reply[1] << 8));
    return true;
}

// Classifies a first footprint; the drive is still talking.
Outcome examine(cbm_handle handle, unsigned char device, std::uint16_t footprint) noexcept {
    if (footprint == ambiguous_footprint) {
        // The drive has to stop talking before it can take the second memory command.
        bus::untalk(handle);
        std::uint16_t second = 0;
        // A second footprint that cannot be read is treated like the plain ROM, so the result is
        // still 0. Another value replaces the first and goes through the same table: 0xF00F gives
        // "1541-II".
        if (!request_footprint(handle, device, second_footprint_address) ||
            !read_footprint(handle, second) || second == plain_rom_vector) {
            const Footprint &row = plain_1541();
            return {0, row.type, row.name};
        }
        footprint = second;
    }
    return look_up(footprint);
}

} // namespace

int identify(cbm_handle handle, unsigned char device, cbm_device_type *type,
             const char **name) noexcept {
    Outcome outcome{-1, DEVICE_TYPE_UNKNOWN, unknownDevice};
    if (request_footprint(handle, device, first_footprint_address)) {
        std::uint16_t footprint = 0;
        if (read_footprint(handle, footprint)) {
            outcome = examine(handle, device, footprint);
        }
        // Ends the talk that is open, be it the first or the one examine() started.
        bus::untalk(handle);
    }
    // Both outputs are optional, and are written on failure too, with the unknown type and
    // unknownDevice.
    if (type != nullptr) {
        *type = outcome.type;
    }
    if (name != nullptr) {
        *name = outcome.name;
    }
    return outcome.result;
}

} // namespace vestrik::drive

extern "C" int cbm_identify(cbm_handle handle, unsigned char device, enum cbm_device_type *type,
                            const char **name) {
    return vestrik::drive::identify(handle, device, type, name);
}
