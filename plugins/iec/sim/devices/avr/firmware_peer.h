// A drive whose own firmware runs on a simulated AVR (the sd2iec firmware
// through libsd2iec-peer.so), as a device on the simulated bus, in lockstep:
// the firmware never runs past the time the bus allows, and every edge it
// makes lands on the bus at the cycle it made it (125 ns steps at 8 MHz).
#pragma once

#include <memory>
#include <string>

#include "sim/bus.h"
#include "sim/device.h"
#include "sim/devices/avr/peer_library.h"

namespace vestrik::iec::sim::avr {

struct FirmwareSettings {
    std::string library;         // the peer library (a path or a bare name)
    std::string firmware;        // the firmware's ELF file
    std::string card;            // the SD card: a raw FAT image, opened read-write
    int device = 8;              // 8..11, the board's address jumpers
    bool write_protected = false; // the card's write-protect switch
    bool reset_wired = false;    // the bus RESET reaches the AVR's /RESET
    std::string log;             // a file for the peer's own log of every edge (empty: none)
};

class FirmwarePeer final : public Device {
public:
    // Loads the library (shared by every peer of the same path) and starts
    // the firmware; nullptr with the reason when a file or the library
    // cannot be used.
    static std::unique_ptr<FirmwarePeer> open(const FirmwareSettings &settings, std::string *reason);
    ~FirmwarePeer() override;

    void joined(Bus &bus, DeviceId id) override;
    Nanoseconds next_change() const override;
    void run_until(Bus &bus, Nanoseconds limit) override;
    void lines_changed(Bus &bus, DeviceId by, unsigned before, unsigned after) override;

    int device() const { return settings_.device; }
    // Non-empty once the firmware has crashed or the AVR stopped.
    std::string failure() const;
    std::string describe() const;
    // The card's switches, as a user would move them.
    void set_card(bool inserted, bool write_protected);

private:
    FirmwarePeer(std::shared_ptr<PeerLibrary> library, PeerHandle *peer, FirmwareSettings settings);
    Nanoseconds peer_time() const;
    void publish(Bus &bus, Nanoseconds at, unsigned released);

    std::shared_ptr<PeerLibrary> library_;
    PeerHandle *peer_;
    std::FILE *log_ = nullptr;
    FirmwareSettings settings_;
    Nanoseconds cycle_;
    Nanoseconds origin_ = 0;    // the bus's time at the peer's time 0
    DeviceId id_ = 0;
    unsigned published_ = peer_all; // the firmware's lines as the bus has them
    bool pending_ = false;      // a change made past the limit, not yet on the bus
    Nanoseconds pending_at_ = 0;
    unsigned pending_lines_ = peer_all;
};

} // namespace vestrik::iec::sim::avr
