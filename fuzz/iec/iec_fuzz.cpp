// Any activity on the wires against the simulated 1541: the drive must
// never crash, hang or touch memory it does not own, and whatever the host
// did to the lines, a bus RESET must bring the drive back so that its
// status channel answers over the wires with the power-on message.
//
// Input: pairs of bytes, [lines][wait]: bits 0-3 of the first are the lines
// the host asserts next (DATA, CLK, ATN, RESET as in lines.h; the rest are
// released), bits 4-7 with the second byte the microseconds it then waits
// (up to 4095), during which the drive runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "host/engine.h"
#include "sim/devices/dos1541/drive.h"
#include "lines/sim_lines.h"

namespace {

using namespace vestrik::iec;

[[noreturn]] void broken(const char *what, const Engine &host) {
    std::fprintf(stderr, "%s (%s)\n", what, describe(host.last_error()));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    sim::Bus bus;
    sim::SimDrive drive(vestrik::dos::DriveSettings{}, sim::WireFaults{});
    drive.attach(bus);
    sim::SimLines lines(bus, sim::SimLines::Costs{});
    const unsigned host_lines = line_data | line_clock | line_atn | line_reset;
    for (std::size_t i = 0; i + 1 < size && i < 2 * 2048; i += 2) {
        const unsigned assert_mask = data[i] & host_lines;
        lines.drive(assert_mask, host_lines & ~assert_mask);
        const Nanoseconds wait = microseconds(((data[i] >> 4) << 8) | data[i + 1]);
        lines.hold(lines.now() + wait, Pace::relaxed);
    }
    Engine host(lines);
    if (host.reset() != 0)
        broken("RESET did not quiet the bus", host);
    if (host.talk(8, 15) != 0)
        broken("TALK 8 after RESET", host);
    uint8_t reply[64] = {};
    const int got = host.read(reply, sizeof reply);
    host.untalk();
    if (got < 2 || reply[0] != '7' || reply[1] != '3')
        broken("no power-on status after RESET", host);
    if (bus.collisions() != 0)
        broken("two parties changed the wires in the same microsecond", host);
    return 0;
}
