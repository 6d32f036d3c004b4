/*
 * Joins a DOS-level drive and a chip-level 6502 board into one device on the bus, both acting
 * under the same device id and sharing the DOS's RAM. The flag code_ decides which of them gets
 * the bus's calls: run_until() and lines_changed() go to the DOS while it is false and to the
 * board while it is true. A request for execution waits in requested_ until the DOS is quiet, then
 * start_code() hands over and end_code() hands back. Between programs, I/O accesses of the DOS
 * reach the board through Chips, which first brings its clock and wires up to date.
 */
#include "sim/devices/chip1541/drive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace vestrik::iec::sim {

namespace {

namespace fs = std::filesystem;
using emu::Cycle;
using emu::c1541::Board;
using emu::c1541::SerialLines;

constexpr unsigned serial_lines = line_clock | line_data;

// Rounds up, so that the board never sees a change early: 1 ns and 1000 ns both give cycle 1, 1001
// ns gives 2, and a negative time gives 0.
Cycle cycle_at(Nanoseconds ns) { return static_cast<Cycle>((std::max<Nanoseconds>(ns, 0) + 999) / 1000); }
Nanoseconds ns_of(Cycle cycle) { return static_cast<Nanoseconds>(cycle) * 1000; }

// A set bit in the bus's masks is an asserted line. wires_of() goes the other way without ATN,
// which the board never pulls.
SerialLines lines_of(unsigned wires) {
    return {(wires & line_atn) != 0, (wires & line_clock) != 0, (wires & line_data) != 0};
}
unsigned wires_of(SerialLines lines) { return (lines.clock ? line_clock : 0u) | (lines.data ? line_data : 0u); }

std::string hex(unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, "$%04X", value & 0xFFFF);
    return text;
}

// Where the board decodes its VIAs below the ROM.
bool in_io_area(std::uint16_t address) { return address < 0x8000 && (address & 0x1FFF) >= 0x1800; }

// A file that cannot be opened or has fewer than eight bytes is no G64 here, so open() passes its
// path on to the DOS unchanged.
bool starts_like_g64(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    char head[8] = {};
    in.read(head, sizeof head);
    return in.gcount() == 8 && std::memcmp(head, "GCR-", 4) == 0;
}

} // namespace

std::unique_ptr<ChipDrive> ChipDrive::open(dos::DriveSettings settings, std::string *reason) {
    std::optional<media::G64Image> g64;
    std::string scratch;
    const std::string shown = settings.image;
    if (!settings.image.empty() && starts_like_g64(settings.image)) {
        std::ifstream in(settings.image, std::ios::binary);
        const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), {}};
        std::string why;
        g64 = media::read_g64(file, &why);
        if (!g64) {
            *reason = settings.image + ": " + why;
            return nullptr;
        }
        auto d64 = media::d64_from_g64(*g64, &why);
        if (!d64) {
            *reason = settings.image + ": " + why;
            return nullptr;
        }
        // The DOS reads the sectors the G64 decodes to, from a D64 of ours.
        std::string pattern = (fs::temp_directory_path() / "vestrik-g64-XXXXXX").string();
        // mkdtemp() replaces the X's in place, so afterwards pattern holds the real directory
        // name.
        if (!::mkdtemp(pattern.data())) {
            *reason = "no temporary directory for the sectors of " + settings.image + ": " + std::strerror(errno);
            return nullptr;
        }
        scratch = pattern;
        settings.image = (fs::path(scratch) / "sectors.d64").string();
        // The temporary stream is closed at the end of this statement, so the sectors are in the
        // file before the drive is constructed on it.
        std::ofstream(settings.image, std::ios::binary)
            .write(reinterpret_cast<const char *>(d64->data()), static_cast<std::streamsize>(d64->size()));
        // A write by the DOS would change only the scratch copy, which goes with the drive, and
        // not the G64.
        settings.read_only = true;
    }
    // From here the drive owns the scratch directory: the failure return below removes it through
    // the destructor.
    std::unique_ptr<ChipDrive> drive(new ChipDrive(std::move(settings), std::move(g64), scratch, shown));
    const dos::Disk &disk = drive->drive().disk();
    if (disk.ready() && disk.image().kind() != geometry::Kind::d64) {
        *reason = shown + ": a 1541 reads D64 and G64 images, not " + disk.image().geometry().name;
        return nullptr;
    }
    return drive;
}

// The board works on the RAM inside dos_, so dos_ has to stay declared before board_.
ChipDrive::ChipDrive(dos::DriveSettings settings, std::optional<media::G64Image> g64, std::string scratch,
                     std::string shown_image)
    : dos_(settings, WireFaults{}), board_(dos_.drive().memory().ram(), settings.device), g64_(std::move(g64)),
      scratch_(std::move(scratch)), shown_image_(std::move(shown_image)) {
    dos_.drive().memory().attach(&chips_);
}

// Detaches first because chips_ is destroyed before dos_. The error_code form of remove_all()
// reports a failure without throwing out of the destructor.
ChipDrive::~ChipDrive() {
    dos_.drive().memory().attach(nullptr);
    if (!scratch_.empty()) {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }
}

std::string ChipDrive::describe() {
    std::string text = dos_.drive().describe();
    // "virtual 1541 as device 8, image ..." as a chip-level one, naming the
    // file the user gave.
    if (text.starts_with("virtual ")) text = "chip-level " + text.substr(8);
    if (g64_) {
        const auto at = text.find(", image ");
        if (at != std::string::npos) text = text.substr(0, at) + ", image " + shown_image_ + " (G64, write protected)";
    }
    return text;
}

void ChipDrive::joined(Bus &bus, DeviceId id) {
    bus_ = &bus;
    id_ = id;
    dos_.joined(bus, id);
}

// Both tests are needed: a DOS waiting in a poll loop has no timer pending but may still hold
// DATA.
bool ChipDrive::dos_quiet() const {
    return dos_.next_change() == Bus::never && (bus_->outputs(id_) & serial_lines) == 0;
}

void ChipDrive::take_request() {
    if (auto address = dos_.drive().commands().take_execution()) requested_ = address;
}

// A startable request is due at once. With code running, a change waiting in pending_ comes before
// the processor's next step.
Nanoseconds ChipDrive::next_change() const {
    if (!code_) {
        if (requested_ && dos_quiet()) return bus_->now();
        return dos_.next_change();
    }
    if (pending_ != Bus::never) return pending_;
    return ns_of(board_.now());
}

// Sends only the difference: with DATA held and CLK wanted, CLK is asserted and DATA released in
// one call.
void ChipDrive::put_pulls(Bus &bus, Nanoseconds at) {
    const unsigned want = wires_of(board_.pulls());
    const unsigned have = bus.outputs(id_) & serial_lines;
    if (want != have) bus.drive_at(id_, std::max(at, bus.now()), want & ~have, have & ~want);
}

void ChipDrive::run_until(Bus &bus, Nanoseconds limit) {
    if (!code_) {
        if (requested_ && dos_quiet()) {
            start_code(bus, *std::exchange(requested_, std::nullopt));
            return;
        }
        dos_.run_until(bus, limit);
        take_request();
        return;
    }
    // pending_ holds a time only; put_pulls() reads the pulls as the board has them now. The
    // processor does not run on before they are out.
    if (pending_ != Bus::never) {
        const Nanoseconds at = pending_;
        pending_ = Bus::never;
        put_pulls(bus, at);
        return;
    }
    // The branch for a line change below returns without looking at running(), so a program that
    // stopped in that run is ended here, after its last change went out.
    if (!board_.running()) {
        end_code(bus);
        return;
    }
    // At least one instruction, so that time moves on.
    const Cycle until = std::max<Cycle>(static_cast<Cycle>(limit / 1000), board_.now() + 1);
    // The limit rounds down: 5400 ns is cycle 5, but a board already at 5 runs to 6. A change at
    // cycle 6 is then 6000 ns, past the limit, and waits in pending_.
    const Cycle changed = board_.run(until);
    if (changed != emu::never) {
        const Nanoseconds at = std::max(ns_of(changed), bus.now());
        if (at <= limit)
            put_pulls(bus, at);
        else
            pending_ = at; // past the limit: made when run again
        return;
    }
    if (!board_.running()) end_code(bus);
}

void ChipDrive::lines_changed(Bus &bus, DeviceId by, unsigned before, unsigned after) {
    if (!code_) {
        dos_.lines_changed(bus, by, before, after);
        take_request();
        return;
    }
    // True only when RESET becomes asserted. No lines are let go here, since the DOS releases them
    // by its own timer after this call.
    if ((before ^ after) & after & line_reset) {
        // RESET ends the code; the DOS-level drive does the rest.
        board_.end(Board::End::reset);
        code_ = false;
        pending_ = Bus::never;
        dos_.lines_changed(bus, by, before, after);
        return;
    }
    if (by == id_) return;
    // Pulls that follow the wires directly, such as the ATN acknowledge, are made by the next
    // run_until(), not inside this callback.
    if (board_.set_others(lines_of(bus.outputs_of_others(id_)), cycle_at(bus.now())))
        pending_ = std::min(pending_, bus.now());
}

void ChipDrive::insert_disk() {
    // Set even when no disk is ready; the mechanism then stays empty until code starts or the
    // chips are powered on.
    disk_in_ = true;
    dos::Disk &disk = dos_.drive().disk();
    // Out with the old tracks before they are laid out anew.
    board_.mechanism().insert(nullptr, false, board_.now());
    if (g64_) {
        board_.mechanism().insert(&*g64_, true, board_.now());
    } else if (disk.ready()) {
        const dos::Disk::Operation operation(disk);
        if (auto tracks = media::g64_from_d64(disk.image().bytes(), nullptr))
            tracks_ = std::move(*tracks);
        board_.mechanism().insert(&tracks_, disk.write_protected(), board_.now());
    }
}

// Does nothing before the bus is joined, or while code runs and the board keeps its own time. It
// takes all the wires, the DOS's own pulls included, whereas running code gets only those of
// others.
void ChipDrive::board_to_bus() {
    if (!bus_ || code_) return;
    const Cycle at = cycle_at(bus_->now());
    board_.idle_until(at);
    if (!disk_in_) insert_disk();
    board_.set_others(lines_of(bus_->wires()), at);
    // An ATN seen just now meets the DOS's handler too.
    board_.idle_until(at);
}

// $5C00 masks to $1C00 and reaches the board; $2000 masks to 0 and $9C00 lies above $7FFF, so both
// give nullopt.
std::optional<std::uint8_t> ChipDrive::Chips::read(std::uint16_t address) {
    if (!in_io_area(address)) return std::nullopt;
    drive.board_to_bus();
    return drive.board_.read(address);
}

bool ChipDrive::Chips::write(std::uint16_t address, std::uint8_t value) {
    if (!in_io_area(address)) return false;
    drive.board_to_bus();
    drive.board_.write(address, value);
    return true;
}

void ChipDrive::Chips::power_on() {
    drive.board_to_bus();
    drive.board_.power_on();
    // The DOS read the image again: laid out anew when next needed.
    drive.disk_in_ = false;
}

void ChipDrive::start_code(Bus &bus, std::uint16_t address) {
    code_ = true;
    ++programs_;
    board_.idle_until(cycle_at(bus.now()));
    insert_disk();
    board_.start(address);
    // The result can be ignored, because put_pulls() compares with the bus itself and shows an ATN
    // acknowledge already due.
    board_.set_others(lines_of(bus.outputs_of_others(id_)), board_.now());
    put_pulls(bus, bus.now());
}

void ChipDrive::end_code(Bus &bus) {
    const Board::Outcome outcome = board_.outcome();
    // Cleared before the reset below: board_to_bus(), called from power_on(), returns early while
    // code_ is set.
    code_ = false;
    pending_ = Bus::never;
    dos::CommandChannel &commands = dos_.drive().commands();
    switch (outcome.end) {
    case Board::End::left_ram:
        commands.report({no_rom_code, 0, 0},
                        "NO ROM: CODE WENT TO " + hex(outcome.address) + " FROM " + hex(outcome.from));
        break;
    case Board::End::jammed:
        commands.report({no_rom_code, 0, 0}, "DRIVE CODE JAMMED AT " + hex(outcome.address));
        break;
    case Board::End::reset: dos_.drive().reset(); break;
    default: break;
    }
    // The lines go; the DOS has them again, and an ATN asserted meanwhile
    // is one it serves now. Its acknowledge keeps DATA pulled meanwhile,
    // so DATA is not let go in between.
    const unsigned wires = bus.wires();
    const unsigned keep = (wires & line_atn) ? line_data : 0u;
    // With ATN asserted and both lines held, only CLK is released; without ATN both are.
    const unsigned release = bus.outputs(id_) & serial_lines & ~keep;
    if (release) bus.drive_at(id_, bus.now(), 0, release);
    // The DOS saw no changes while the code ran, so it is given the ATN edge it missed, as if the
    // host had just asserted it.
    if (wires & line_atn) dos_.lines_changed(bus, Bus::host, wires & ~line_atn, wires);
}

} // namespace vestrik::iec::sim
