// lines=sim: the simulated bus with its devices on it, as one line backend.
// Each device is of a kind (the table in backend.cpp): a simulated 1541 in
// front of a virtual drive's DOS, or a drive's own firmware in lockstep.
//
// Keys of the [iec] section (KEY for the first device, KEYn for device n):
//   devices=8,9      the devices on the bus (default: device=, else 8)
//   kind=            vdrive (the default): a simulated 1541 over the
//                    virtual drive's DOS; sd2iec: the sd2iec firmware on a
//                    simulated AVR, through the peer library
//   kind=vdrive:     image=, model=, readonly=, cable= as for the virtual
//                    drive (model= and readonly= also apply to the others);
//                    an image named by the adapter text is the first
//                    drive's; faults= wire faults: absent, stop:N, reset:N,
//                    stuck-clk:N, stuck-data:N, slow:US, jitter:US, seed:N;
//                    jiffydos-rom=yes gives the drive the device side of
//                    JiffyDOS, as a JiffyDOS ROM would
//   kind=1541-chip:  a 1541 at chip level (sim/devices/chip1541): the
//                    virtual drive's DOS on the bus, uploaded drive code on
//                    a 6502 with its VIAs and disk mechanism; image= a D64
//                    or a G64, readonly= as for kind=vdrive
//   kind=sd2iec:     firmware= its ELF file, card= the SD card image (the
//                    adapter text's image is the first device's card),
//                    readonly= the card's write-protect switch,
//                    reset-wired= yes to connect the bus RESET (the board
//                    leaves it unconnected)
//   startup=         DOS commands the host sends the device when the bus
//                    opens, as a user would have before (a drive that
//                    stays switched on between two programs): separated
//                    by ";", sent as they are written (upper case)
//   peer-library=    the firmware peer library (default libsd2iec-peer.so,
//                    found as the dynamic loader finds libraries)
//   host-stalls=     the host looks away now and then, as on a loaded
//                    machine: every:N (on average once in N waits),
//                    length:US, seed:S
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lines/backends.h"
#include "lines/sim_lines.h"
#include "sim/bus.h"
#include "sim/device.h"
#include "sim/devices/avr/firmware_peer.h"
#include "sim/devices/chip1541/drive.h"
#include "sim/devices/dos1541/drive.h"

namespace vestrik::iec::sim {

// The last text a simulated drive's wait for its image's lock gave (to name
// what was given up).
std::string &last_wait();

class SimBackend final : public Lines {
public:
    explicit SimBackend(SimLines::Costs costs = {}) : lines_(bus_, costs) {}

    // Adds a device (before the host first uses the lines) and keeps it.
    template <typename D>
    D &add(std::unique_ptr<D> device) {
        D &added = *device;
        bus_.attach(added);
        devices_.push_back(std::move(device));
        if constexpr (std::is_same_v<D, SimDrive>)
            drives_.push_back(&added);
        if constexpr (std::is_same_v<D, avr::FirmwarePeer>)
            peers_.push_back(&added);
        if constexpr (std::is_same_v<D, ChipDrive>)
            chips_.push_back(&added);
        return added;
    }
    // A simulated 1541 over the virtual drive's DOS.
    SimDrive &add(dos::DriveSettings settings, WireFaults faults, RomOptions rom = {});
    void describe_as(std::string text) { description_ = std::move(text); }

    void drive(unsigned assert_mask, unsigned release_mask) override { lines_.drive(assert_mask, release_mask); }
    unsigned driven() const override { return lines_.driven(); }
    Sample read() override { return lines_.read(); }
    Nanoseconds now() override { return lines_.now(); }
    WaitResult wait(unsigned mask, unsigned want, Nanoseconds deadline, Pace pace) override {
        return lines_.wait(mask, want, deadline, pace);
    }
    void hold(Nanoseconds until, Pace pace) override { lines_.hold(until, pace); }
    bool keeps_timed_windows() const override { return lines_.keeps_timed_windows(); }
    std::string describe() const override { return description_; }

    Bus &bus() { return bus_; }
    SimLines &lines() { return lines_; }
    // DOS commands to send when the bus opens: device, command.
    struct Startup {
        int device;
        std::string command;
        std::string key; // where it came from, for messages
    };
    void add_startup(Startup startup) { startup_.push_back(std::move(startup)); }
    const std::vector<Startup> &startup() const { return startup_; }

    // The devices of each kind, in the order of devices=.
    const std::vector<SimDrive *> &drives() const { return drives_; }
    const std::vector<avr::FirmwarePeer *> &peers() const { return peers_; }
    const std::vector<ChipDrive *> &chips() const { return chips_; }

private:
    Bus bus_;
    SimLines lines_;
    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<SimDrive *> drives_;
    std::vector<avr::FirmwarePeer *> peers_;
    std::vector<ChipDrive *> chips_;
    std::vector<Startup> startup_;
    std::string description_;
};

} // namespace vestrik::iec::sim
