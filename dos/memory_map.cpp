#include "dos/memory_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>

namespace vestrik::dos {

namespace {

bool equal_folded(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

constexpr uint16_t via_base = 0x1800;
constexpr uint16_t cia_base = 0x4000;
constexpr uint16_t irq_vector_1541 = 0xFE67;

using geometry::Kind;

// The drive families and their file interleave. The 1570 runs the 1571's
// DOS on one side. The 8050's interleave is 6, what its DOS 2.5 lays out
// on disks in the field; the 8250's DOS 2.7 sets 5.
struct Family {
    const geometry::Family *disks;
    int file_interleave;
};
constexpr Family family_1541{&geometry::family_1541, 10};
constexpr Family family_1570{&geometry::family_1541, 6};
constexpr Family family_1571{&geometry::family_1571, 6};
constexpr Family family_1581{&geometry::family_1581, 1};
constexpr Family family_8050{&geometry::family_8050, 6};
constexpr Family family_8250{&geometry::family_8250, 5};

// The modify mode came with DOS 2.6 (1541, 2031) and stayed in 3.0 (1570,
// 1571) and 10 (1581); the IEEE drives' DOS 2, 2.5 and 2.7 are not known to
// have it, so their rows leave it out.
enum Modify : bool { without_modify = false, with_modify = true };

constexpr Model model(const char *name, uint16_t footprint, uint16_t vector, uint16_t io_base, const char *dos_text,
                      const Family &family, Modify modify = with_modify) {
    return {name, footprint, vector, io_base, dos_text, family.disks, family.file_interleave, modify == with_modify};
}

// One row per footprint the identification table knows; names shared by two
// rows stay selectable by footprint.
constexpr Model models[] = {
    model("1581", 0x01BA, 0xFF03, cia_base, "COPYRIGHT CBM DOS V10 1581", family_1581),
    model("1571", 0x02AC, 0xFF03, cia_base, "CBM DOS V3.0 1571", family_1571),
    model("Prologic DOS", 0x094C, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("DolphinDOS 1541", 0x10CA, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("Turbo Access / Turbo Trans", 0x180D, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("4040", 0x20F8, 0xFE00, via_base, "CBM DOS V2", family_1541, without_modify),
    model("ProfessionalDOS 1541", 0x2710, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("3040", 0x32F0, 0xFE00, via_base, "CBM DOS V2", family_1541, without_modify),
    model("SpeedDOS 1541", 0x6F10, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("JiffyDOS 1541", 0x8085, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("1540 or 1541", 0xAAAA, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("64'er DOS 1541", 0xAEEA, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("4040", 0xC320, 0xFE00, via_base, "CBM DOS V2", family_1541, without_modify),
    model("8250 dos2.7", 0xC611, 0xFE00, via_base, "CBM DOS V2.7", family_8250, without_modify),
    model("8250 dos2.7", 0xC866, 0xFE00, via_base, "CBM DOS V2.7", family_8250, without_modify),
    model("1541C", 0xCD18, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("1541-II", 0xF00F, irq_vector_1541, via_base, "CBM DOS V2.6 1541", family_1541),
    model("8050 dos2.5", 0xF2E9, 0xFE00, via_base, "CBM DOS V2.5", family_8050, without_modify),
    model("2031", 0xFEB6, 0xFE00, via_base, "CBM DOS V2.6 2031", family_1541),
    model("1570", 0xFED7, 0xFF03, cia_base, "CBM DOS V3.0 1570", family_1570),
};

// Plain drive names beside the identification names: the drive as sold,
// with the DOS the image would bring up (a 1541 is the 1541-II the D64
// brings up; "1540" the first ROM, which the two drives share).
struct PlainName {
    const char *name;
    const char *model;
};
constexpr PlainName plain_names[] = {
    {"1540", "1540 or 1541"}, {"1541", "1541-II"}, {"8050", "8050 dos2.5"}, {"8250", "8250 dos2.7"},
};

// The model a drive claims when the image alone decides.
struct KindModel {
    Kind kind;
    const char *model;
};
constexpr KindModel kind_models[] = {
    {Kind::d64, "1541-II"}, {Kind::d71, "1571"}, {Kind::d81, "1581"}, {Kind::d80, "8050 dos2.5"}, {Kind::d82, "C611"},
};

// The second register block of each layout (the disk controller's chip).
constexpr uint16_t second_block(uint16_t io_base) { return io_base == via_base ? 0x1C00 : 0x6000; }

// The parallel port: data register and its direction register two above.
constexpr uint16_t port_offset = 0x01;
constexpr uint16_t direction_offset = 0x03;

} // namespace

const Model &default_model() { return *find_model("1541-II"); }

const Model &model_for(geometry::Kind kind) {
    for (const auto &row : kind_models)
        if (row.kind == kind)
            return *find_model(row.model);
    return default_model();
}

const Model *find_model(std::string_view text) {
    for (const auto &model : models)
        if (equal_folded(model.name, text))
            return &model;
    for (const auto &plain : plain_names)
        if (equal_folded(plain.name, text))
            return find_model(plain.model);
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.size() != 4)
        return nullptr;
    unsigned value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return nullptr;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    for (const auto &model : models)
        if (model.footprint == value)
            return &model;
    return nullptr;
}

std::string model_choices() {
    std::string text;
    for (const auto &model : models) {
        if (text.find(std::string("\"") + model.name + "\"") != std::string::npos)
            continue;
        text += (text.empty() ? "\"" : ", \"") + std::string(model.name) + "\"";
    }
    text += ", the plain drive names";
    for (const auto &plain : plain_names)
        text += std::string(" \"") + plain.name + "\"" + (&plain == std::end(plain_names) - 1 ? "" : ",");
    return text + " (case does not matter), or a footprint in hexadecimal such as F00F";
}

void MemoryMap::power_on(const Model &model, int device, bool cable) {
    model_ = &model;
    cable_ = cable;
    ram_.fill(0);
    for (auto &block : registers_)
        block.fill(0);
    adapter_lines_ = 0xFF;
    ram_[listen_address] = static_cast<uint8_t>(0x20 + device);
    ram_[talk_address] = static_cast<uint8_t>(0x40 + device);
    if (chips_)
        chips_->power_on();
}

int MemoryMap::register_block(uint16_t address) const {
    // Each chip decodes only four address lines, so its 16 registers repeat
    // through the 1 KiB window it is wired to.
    const uint16_t window = address & 0xFC00;
    if (window == model_->io_base)
        return 0;
    if (window == second_block(model_->io_base))
        return 1;
    return -1;
}

uint8_t MemoryMap::port_lines() const {
    const auto &chip = registers_[0];
    const uint8_t direction = chip[direction_offset];
    // Lines the drive does not drive follow the adapter when a cable joins
    // the ports, and float high without one.
    const uint8_t outside = cable_ ? adapter_lines_ : 0xFF;
    return static_cast<uint8_t>((chip[port_offset] & direction) | (outside & ~direction));
}

uint8_t MemoryMap::adapter_read() const { return cable_ ? port_lines() : 0xFF; }

uint8_t MemoryMap::read(uint16_t address) const {
    if (address < ram_size)
        return ram_[address];
    if (chips_)
        if (const auto value = chips_->read(address))
            return *value;
    const int block = register_block(address);
    if (block == 0 && (address & 0x0F) == port_offset)
        return port_lines();
    if (block >= 0)
        return registers_[static_cast<std::size_t>(block)][address & 0x0F];
    if (address == 0xFF40)
        return static_cast<uint8_t>(model_->footprint & 0xFF);
    if (address == 0xFF41)
        return static_cast<uint8_t>(model_->footprint >> 8);
    if (address == 0xFFFE)
        return static_cast<uint8_t>(model_->vector & 0xFF);
    if (address == 0xFFFF)
        return static_cast<uint8_t>(model_->vector >> 8);
    // No ROM content is shipped; unmapped space and the rest of the ROM read
    // as the high byte of the address, as an open data bus tends to.
    return static_cast<uint8_t>(address >> 8);
}

void MemoryMap::write(uint16_t address, uint8_t value) {
    if (address < ram_size) {
        ram_[address] = value;
        return;
    }
    if (chips_ && chips_->write(address, value))
        return;
    const int block = register_block(address);
    if (block >= 0)
        registers_[static_cast<std::size_t>(block)][address & 0x0F] = value;
}

int MemoryMap::listen_device() const {
    const uint8_t value = ram_[listen_address];
    return (value & 0xE0) == 0x20 && (value & 0x1F) != 0x1F ? value & 0x1F : -1;
}

int MemoryMap::talk_device() const {
    const uint8_t value = ram_[talk_address];
    return (value & 0xE0) == 0x40 && (value & 0x1F) != 0x1F ? value & 0x1F : -1;
}

} // namespace vestrik::dos
