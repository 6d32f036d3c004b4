// The 1541's logic board without its ROM: the 6502, 2 KiB of RAM, VIA1 on
// the serial bus through the inverters and the ATN acknowledge circuit,
// VIA2 on the disk mechanism, one clock of 1 MHz for all of them.
//
// It runs drive code that a host uploaded (start()), on behalf of a DOS
// that lives elsewhere: the RAM is the DOS's own (given, not owned), so
// what M-W wrote is what the processor sees. There is no ROM, so:
//  - the code is entered as the DOS's M-E enters it (JMP with a return into
//    the DOS on the stack, I = 0, the VIAs as the DOS leaves them), and an
//    RTS from the entry ends it (End::returned);
//  - an opcode fetched from anywhere but RAM ends it (End::left_ram, with
//    the address and the instruction that went there): drive programs must
//    be ROM-free;
//  - JMP ($FFFC) asks for a reset of the drive (End::reset); a JAM opcode
//    ends it too (End::jammed);
//  - the vectors read as pointers to handlers the board plays itself: an
//    IRQ (only taken while I = 0) does what the DOS's handler does about the
//    chips: VIA1's ATN flag is cleared by a read of $1801 (the DOS serves
//    that ATN after the code returns), VIA2's T1 flag by a read of $1C04;
//    then RTI. The disk controller's work inside that IRQ (jobs, motor
//    and stepper timers) does not happen. NMI: RTI.
//  - reads of the ROM area and of the unused $0800-$17FF give the high byte
//    of the address (what the data bus last held, on the real board);
//    writes there do nothing.
// Memory map: RAM $0000-$07FF, VIA1 $1800-$1BFF, VIA2 $1C00-$1FFF (each
// chip's 16 registers repeated), all of it again at $2000, $4000 and
// $6000; the ROM area $8000-$FFFF.
//
// State found by the code (start()): the stack pointer at $43 with the
// return into the DOS at $0144/$0145; A = X = Y = 0, I = D = 0. VIA1: DDRB
// $1A, PB 0 (lines released, ATNA 0), PCR $01, ACR $00, IER $82; DDRA $FF,
// PA 0. VIA2: DDRB $6F, PB with the motor and LED as they were, the coil of
// the head's position and the zone of its track; PCR $EC (byte ready not
// to SO), ACR $41, T1 free-running with latch $3A00 (an IRQ every 14.85 ms),
// IER $C0; DDRA $00. RAM $22 = the track under the head (0 on a
// half-track). Everything else in RAM is as the DOS left it.
//
// Serial bus (VIA1 port B): bit 0 DATA IN, 2 CLK IN, 7 ATN IN (1 = the
// line is low, whoever pulls it), 1 DATA OUT, 3 CLK OUT (1 = pull the
// line), 4 ATNA, 5-6 the device jumpers (device 8 + PB5 + 2 PB6, 0 =
// closed). DATA is pulled while DATA OUT is 1 or ATN IN differs from ATNA;
// CA1 is ATN IN, flagged as ATN is asserted (PCR $01). The drive never
// pulls ATN. A port pin set as input floats high: DDRB 0 (a VIA reset)
// pulls CLK and DATA.
//
// Timing: one bus access per cycle, the chips brought to the cycle of each
// access; interrupts and BYTE READY to SO as the processor model takes
// them (emu/m6502/m6502.h). The lines other parties pull are what
// set_others() last said; run() returns at the first change of the drive's
// own pulls, so that a bus simulation can put it on the wires at its cycle.
#pragma once

#include <array>
#include <cstdint>

#include "emu/c1541/mechanism.h"
#include "emu/m6502/m6502.h"
#include "emu/m6522/m6522.h"

namespace vestrik::emu::c1541 {

// Serial bus lines, true = asserted (low).
struct SerialLines {
    bool atn = false, clock = false, data = false;
    bool operator==(const SerialLines &) const = default;
};

class Board final : public Bus {
public:
    static constexpr std::uint16_t ram_size = 0x0800;
    // Where the board's own handlers sit in the ROM area.
    static constexpr std::uint16_t dos_return = 0xFF00; // the entry's RTS lands here
    static constexpr std::uint16_t irq_handler = 0xFF10, nmi_handler = 0xFF20, reset_entry = 0xFF30;
    static constexpr std::uint8_t stack_at_entry = 0x43;

    enum class End { running, returned, left_ram, jammed, reset };
    struct Outcome {
        End end = End::running;
        std::uint16_t address = 0; // left_ram: the address fetched; jammed: the JAM opcode's
        std::uint16_t from = 0;    // left_ram: the instruction that went there
    };

    // ram: ram_size bytes, the DOS's (not owned). device: 8-11 for the
    // jumpers. The board comes up as power_on() leaves it.
    Board(std::uint8_t *ram, int device, double rpm = 300.0);
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    M6502 &cpu() { return cpu_; }
    M6522 &via1() { return via1_; }
    M6522 &via2() { return via2_; }
    Mechanism &mechanism() { return mechanism_; }
    Cycle now() const { return cpu_.cycles(); }

    // The drive powers on (or resets): the VIAs set up as the DOS's reset
    // and controller initialisation leave them (as start() describes),
    // motor and LED off; the head stays where it is.
    void power_on();
    // Lets time pass to `cycle` with no code running: the DOS idles with
    // I = 0, so an IRQ asserted meanwhile meets the DOS's handler, which
    // acknowledges VIA1's ATN flag and VIA2's T1 flag as described above.
    // Of the bytes that went by meanwhile only those of the last
    // idle_byte_span cycles reach VIA2 (CA1 flag, PA latch) when SOE lets
    // them: earlier ones would show nowhere.
    void idle_until(Cycle cycle);
    static constexpr Cycle idle_byte_span = 1000;
    // Enters code at `address` in the state described above.
    void start(std::uint16_t address);
    // Runs the code until cycle `limit` (an instruction under way is
    // finished), until the drive's pulls change, or until the code ends.
    // Returns the cycle of the first change of the pulls, never for none.
    Cycle run(Cycle limit);
    bool running() const { return outcome_.end == End::running; }
    const Outcome &outcome() const { return outcome_; }
    // Ends the code from outside (a RESET on the bus).
    void end(End why) { outcome_ = {why, cpu_.registers().pc, cpu_.last_pc()}; }

    // The lines the other parties pull, from cycle `at` on (no sooner than
    // now()). True when that changed the drive's own pulls (the ATN
    // acknowledge follows ATN without the processor).
    bool set_others(SerialLines lines, Cycle at);
    // What the drive pulls (CLK, DATA; never ATN).
    SerialLines pulls() const { return pulls_; }

    // The processor's view of the address space.
    std::uint8_t read(std::uint16_t address) override;
    void write(std::uint16_t address, std::uint8_t value) override;
    int fetch(std::uint16_t address) override;

private:
    struct Via1Pins final : M6522::Pins {
        Board &board;
        explicit Via1Pins(Board &b) : board(b) {}
        std::uint8_t port_b_input() override;
        void port_b_changed(std::uint8_t levels, Cycle at) override;
    };
    struct Via2Pins final : M6522::Pins {
        Board &board;
        explicit Via2Pins(Board &b) : board(b) {}
        std::uint8_t port_a_input() override { return board.mechanism_.data(board.pin_cycle_); }
        std::uint8_t port_b_input() override { return board.mechanism_.port_inputs(board.pin_cycle_); }
        void port_b_changed(std::uint8_t levels, Cycle at) override { board.mechanism_.set_port(levels, at); }
    };

    // Delivers every BYTE READY up to `at` to VIA2 CA1 (when SOE lets it
    // through) and brings the mechanism there.
    void sync_disk(Cycle at);
    // After anything that may change interrupts, SOE or the chips' next
    // events: the IRQ line, the SO announcement, the next event.
    void service(Cycle at);
    bool byte_ready_enabled(Cycle at) const { return via2_.ca2_output(at); }
    void update_pulls(Cycle at);
    // VIA1 and VIA2 as the DOS keeps them between commands.
    void set_up_as_dos(Cycle at, bool motor, bool led);
    // What the DOS's IRQ handler does about the chips.
    void acknowledge_as_dos(Cycle at);

    std::uint8_t *ram_;
    int jumpers_;
    M6502 cpu_;
    Via1Pins via1_pins_{*this};
    Via2Pins via2_pins_{*this};
    M6522 via1_{via1_pins_};
    M6522 via2_{via2_pins_};
    Mechanism mechanism_;
    SerialLines others_;
    SerialLines pulls_;
    std::uint8_t via1_port_b_ = 0xFF; // pin levels
    Cycle pin_cycle_ = 0;              // the cycle the chips' pins are read at
    Cycle next_event_ = never;
    Cycle changed_at_ = never;
    Outcome outcome_{End::returned};
};

} // namespace vestrik::emu::c1541
