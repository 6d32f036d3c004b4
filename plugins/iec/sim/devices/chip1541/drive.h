// A 1541 at chip level on the simulated bus (kind=1541-chip): the shared
// DOS answers on the wires as the simulated 1541 does (sim/devices/dos1541,
// whose protocol and DOS this device keeps), and drive code a host uploads
// runs on the drive's own 6502 with its two VIAs and the disk mechanism
// (emu/c1541/board.h) - with the lines, the head and the timers live.
//
// How the two take turns:
//  - The DOS owns the wires until a command asks for code to run (M-E,
//    B-E, U3-U8, &; dos::CommandChannel::take_execution). Once its side of
//    the protocol is done (no timer pending, its lines released: after the
//    UNLISTEN) the processor starts at that address, entered as the DOS's
//    M-E enters it. Its RAM is the DOS's memory (what M-W wrote).
//  - While the code runs, VIA1 drives CLK and DATA through the inverters
//    and the ATN acknowledge; the DOS does not see the wires (ATN included:
//    the code polls ATN itself, as drive code does under SEI).
//  - The code ends with an RTS from its entry (status as the command left
//    it, normally 00, OK,00,00), a fetch outside RAM (79,NO ROM: CODE WENT
//    TO $xxxx FROM $yyyy,00,00 - the drive has no ROM, code must not call
//    ROM routines), a JAM opcode (79,DRIVE CODE JAMMED AT $xxxx,00,00), or
//    JMP ($FFFC), a reset of the drive (its DOS to power-on, 73). Then the
//    lines are let go and the DOS has the wires again; an ATN still
//    asserted is served at once, as the real DOS serves an ATN that came
//    while code ran under SEI.
//  - A RESET on the bus ends the code and resets the drive as the DOS-level
//    one does.
// The I/O area: M-R and M-W of $1800-$1FFF (and its copies at $3800,
// $5800, $7800) reach the board's VIAs, as the DOS's own loads and stores
// would: with the side effects of a processor access (a read of $1C01 or
// $1801 clears that VIA's CA1 flag, of $1C04 its T1 flag; a write of $1C00
// sets the motor, LED, stepper and zone). Every byte of one command is
// read or written in the same cycle, at the bus's time of the command.
// Between programs the board idles as the DOS does: VIA1 reads the wires
// as they are, its IRQ handler acknowledges ATN and the controller's timer,
// and a reset of the drive (UJ, RESET, JMP ($FFFC)) powers the chips on
// again, motor and LED off. The wires stay the DOS's: what a write of
// $1800 sets reaches them only through code that runs (the DOS, serving the
// bus, would set port B again at the next ATN). Code started finds the
// VIAs set up as start() in emu/c1541/board.h says, the motor and LED as
// they are, whatever M-W put in the other registers before.
// The disk: a D64 (also with error bytes, rendered as their defects) is
// laid out as GCR tracks in the DOS's format each time code starts (and
// for M-R/M-W of the I/O area after the mount or a reset),
// so the head reads what the DOS wrote; a G64 is read as it is, and the
// DOS reads the sectors it decodes to (write-protected: DOS writes get 26).
//
// Times: the board's clock is the bus's in microseconds (cycle c is
// c * 1000 ns). A change of the wires by others is seen by the processor
// from the next whole microsecond; the drive's own changes go on the wires
// at the cycle of the write. A read of the wires late in an instruction
// that runs past the bus's limit sees them as they were at the limit.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "emu/c1541/board.h"
#include "media/g64.h"
#include "sim/bus.h"
#include "sim/device.h"
#include "sim/devices/dos1541/drive.h"

namespace vestrik::iec::sim {

class ChipDrive final : public Device {
public:
    static constexpr int no_rom_code = 79;

    // settings.image may name a D64 or a G64 (by its first bytes); a 1541
    // takes no other images. nullptr with the reason.
    static std::unique_ptr<ChipDrive> open(dos::DriveSettings settings, std::string *reason);
    ~ChipDrive() override;
    ChipDrive(const ChipDrive &) = delete;
    ChipDrive &operator=(const ChipDrive &) = delete;

    void joined(Bus &bus, DeviceId id) override;
    Nanoseconds next_change() const override;
    void run_until(Bus &bus, Nanoseconds limit) override;
    void lines_changed(Bus &bus, DeviceId by, unsigned before, unsigned after) override;
    bool keeps_reaction_gap() const override { return !running_code(); }

    std::string describe();
    dos::Drive &drive() { return dos_.drive(); }
    emu::c1541::Board &board() { return board_; }
    bool running_code() const { return code_; }
    // Runs code at `address` as M-E would, once the DOS side is quiet (for
    // tests and benchmarks that put code into RAM themselves).
    void execute(std::uint16_t address) { requested_ = address; }
    // Programs run since power-on, for tests and the benchmark.
    unsigned programs() const { return programs_; }

private:
    ChipDrive(dos::DriveSettings settings, std::optional<media::G64Image> g64, std::string scratch,
              std::string shown_image);
    bool dos_quiet() const;
    void take_request();
    void start_code(Bus &bus, std::uint16_t address);
    void end_code(Bus &bus);
    void put_pulls(Bus &bus, Nanoseconds at);
    // The disk in the mechanism: a G64 as it is, a D64 laid out as the DOS
    // would have written it (anew at each start of code, and at the first
    // access to the I/O area after the mount or a reset).
    void insert_disk();
    // The board, idle, brought to the bus's time, VIA1 reading the wires.
    void board_to_bus();

    // What M-R and M-W of the I/O area reach.
    struct Chips final : dos::IoChips {
        ChipDrive &drive;
        explicit Chips(ChipDrive &d) : drive(d) {}
        std::optional<std::uint8_t> read(std::uint16_t address) override;
        bool write(std::uint16_t address, std::uint8_t value) override;
        void power_on() override;
    };

    SimDrive dos_;
    emu::c1541::Board board_;
    std::optional<media::G64Image> g64_; // the G64 mounted, if one is
    media::G64Image tracks_;             // a D64's tracks (insert_disk)
    std::string scratch_;                // a directory of ours (the D64 a G64 reads as)
    std::string shown_image_;
    Bus *bus_ = nullptr;
    DeviceId id_ = 0;
    bool code_ = false;
    std::optional<std::uint16_t> requested_;
    Nanoseconds pending_ = Bus::never; // the board's pulls go on the wires then
    unsigned programs_ = 0;
    Chips chips_{*this};
    bool disk_in_ = false; // insert_disk() ran since the mount or the last reset
};

} // namespace vestrik::iec::sim
