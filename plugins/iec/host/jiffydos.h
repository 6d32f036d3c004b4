// JiffyDOS byte transfers, the host's side: after a TALK or LISTEN that the
// device answered (see StandardTransport::send's request), each byte goes
// in one timed window after a handshake: two bits at a time on CLK and
// DATA, on timing alone. There is no checksum: a host that is late inside a
// window gets or gives a wrong byte with no error on the wires. So every
// access in a window is time-stamped, and a byte is taken (or counted as
// sent) only when every access fell inside its window; otherwise the
// transfer fails with BusError::host_overrun and the operation must be
// done again from its start.
#pragma once

#include <cstdint>
#include <vector>

#include "host/transfer.h"
#include "lines/lines.h"
#include "timing.h"

namespace vestrik::iec {

class JiffyTransport {
public:
    JiffyTransport(Lines &lines, const HostTiming &host, const JiffyTiming &timing)
        : lines_(lines), host_(host), timing_(timing) {}

    // One byte to the listening device; BusError::none when it took it.
    BusError send(uint8_t byte, bool eoi);
    // One byte from the talking device.
    Received receive(uint8_t &byte, BusError *error);
    // The LOAD variant, after TALK + $61 was answered: the file's bytes
    // (from its third) block by block, each block after the drive's escape;
    // Received::empty at the clean end. load_begin() before the first.
    // A block's bytes are handed out only once its end (the escape flag)
    // and what follows it (the next block's escape, or the clean end) were
    // seen: a drive that stops or resets in the middle shows no error in
    // its bytes, only in its missing end.
    void load_begin() {
        phase_ = LoadPhase::escape;
        block_.clear();
        next_ = 0;
        load_bytes_ = 0;
    }
    Received load_receive(uint8_t &byte, BusError *error);
    // Bytes moved in the LOAD variant since the transport was made.
    std::uint64_t load_bytes() const { return load_total_; }

    // When the host last took a byte ("taken"): ATN must not come sooner
    // than JiffyTiming::atn_after_taken after it.
    Nanoseconds taken_at() const { return taken_at_; }
    std::uint64_t bytes() const { return bytes_; }

    // Each byte (and each refused one) to a trace (may be null), from its
    // Go to the host's last access of it.
    void observe(WireObserver *observer) { observer_ = observer; }

private:
    Stamp write(unsigned assert_mask, unsigned release_mask);
    Stamp read(unsigned *lines);
    // The middle of the Go access: what the host's times count from.
    static Nanoseconds centre(const Stamp &go) { return go.before + (go.after - go.before) / 2; }
    // The four pairs of a byte from the drive (released is a 1), each read
    // at its time after the Go; *in_time cleared when one fell outside.
    uint8_t read_pairs(const JiffyWindow (&windows)[4], const Stamp &go, bool *in_time);
    // The trace's view of a byte: began at the Go, ended now.
    void began(const Stamp &go);
    void ended(uint8_t value, bool last, bool taken);

    Lines &lines_;
    const HostTiming &host_;
    const JiffyTiming &timing_;
    Nanoseconds taken_at_ = INT64_MIN / 2;
    std::uint64_t bytes_ = 0;
    WireObserver *observer_ = nullptr;
    // The LOAD variant: what comes next on the wires, the block read and
    // how much of it was handed out, when the next Go may come.
    enum class LoadPhase { escape, block, ended };
    BusError load_escape();
    BusError load_block();
    LoadPhase phase_ = LoadPhase::escape;
    std::vector<uint8_t> block_;
    std::size_t next_ = 0;
    Nanoseconds next_go_ = 0;
    std::uint64_t load_bytes_ = 0;
    std::uint64_t load_total_ = 0;
};

} // namespace vestrik::iec
