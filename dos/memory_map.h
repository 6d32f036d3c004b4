// The drive's 64 KiB address space: RAM, the I/O chip register blocks, the
// parallel port with the cable to the adapter, and the ROM footprint bytes
// by which the chosen model is recognized.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/geometry.h"

namespace vestrik::dos {

struct Model {
    const char *name;       // as identification names it
    uint16_t footprint;     // bytes at 0xFF40/0xFF41, low byte first
    uint16_t vector;        // bytes at 0xFFFE/0xFFFF
    uint16_t io_base;       // register block holding the parallel port
    const char *dos_text;   // the 73 message
    // The disks the drive takes, and the file interleave its DOS sets at
    // power-on.
    const geometry::Family *disks;
    int file_interleave;
    // Whether the DOS opens a file that was never closed for reading in the
    // modify mode (",M"): DOS 2.6 and later.
    bool modify_mode;

    geometry::Kind native() const { return disks->native; }
    bool takes_kind(geometry::Kind kind) const { return disks->takes_kind(kind); }
};

// A model by name (case-insensitive), by a plain drive name ("1541",
// "8250") or by its footprint in hexadecimal ("C320" or "0xC320"); nullptr
// when none matches.
const Model *find_model(std::string_view text);
const Model &default_model();
// The model a drive without a model setting claims for an image of this kind.
const Model &model_for(geometry::Kind kind);
// Every name find_model takes, for a message about a value it did not take:
// "1581, 1571, ..., 1570 (or a footprint in hexadecimal such as F00F)".
std::string model_choices();

// Live chips behind the I/O area, where a front end has them (the
// chip-level 1541): they take the accesses they decode, with the effects a
// processor's access has there; what they do not take (nullopt, false)
// stays with the register model below.
class IoChips {
public:
    virtual std::optional<uint8_t> read(uint16_t address) = 0;
    virtual bool write(uint16_t address, uint8_t value) = 0;
    // The drive powers on again (a reset): the chips as its DOS sets them up.
    virtual void power_on() = 0;

protected:
    ~IoChips() = default;
};

class MemoryMap {
public:
    static constexpr uint16_t ram_size = 0x0800;
    static constexpr uint16_t listen_address = 0x77;
    static constexpr uint16_t talk_address = 0x78;

    void power_on(const Model &model, int device, bool cable);

    uint8_t read(uint16_t address) const;
    void write(uint16_t address, uint8_t value);

    // The device numbers the drive answers to, from its listen and talk
    // addresses in RAM; -1 when the byte there names no device.
    int listen_device() const;
    int talk_device() const;

    // The adapter's side of the parallel cable.
    uint8_t adapter_read() const;
    void adapter_write(uint8_t value) { adapter_lines_ = value; }

    uint8_t *ram() { return ram_.data(); }
    // Not owned, nullptr (the default) for none; it must outlive the map or
    // be detached first.
    void attach(IoChips *chips) { chips_ = chips; }

private:
    // Which register block an address falls in, -1 for none.
    int register_block(uint16_t address) const;
    uint8_t port_lines() const;

    const Model *model_ = nullptr;
    bool cable_ = false;
    std::array<uint8_t, ram_size> ram_{};
    std::array<std::array<uint8_t, 16>, 2> registers_{};
    uint8_t adapter_lines_ = 0xFF;
    IoChips *chips_ = nullptr;
};

} // namespace vestrik::dos
