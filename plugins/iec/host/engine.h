// The computer's side of the serial bus on a line backend: controller
// (ATN frames), talker and listener, byte by byte and bit by bit, every
// wait bounded, every time from the timing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lines/lines.h"
#include "timing.h"

namespace vestrik::iec {

enum class BusError {
    none,
    not_present,     // no device held DATA after ATN, or nobody listened
    frame,           // no handshake after a byte, or the listener aborted
    listener_holdoff,// the listener never became ready
    talker_holdoff,  // the talker never became ready
    lost_clock,      // no CLK edge inside a byte: the talker stopped
    host_overrun,    // the host looked away longer than a phase: the byte is suspect
    no_eoi_ack,      // sending EOI, the listener never pulsed DATA
    bus_stuck,       // CLK or DATA never read released after RESET
    not_addressed,   // a transfer without a LISTEN or TALK before it
    lines_failed,    // the backend lost the lines
};

// A few words for messages.
const char *describe(BusError error);

class Engine {
public:
    explicit Engine(Lines &lines, const HostTiming &timing = host_timing);
    // Releases every line.
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // ATN frames; 0 when every byte went through, nonzero (last_error()
    // says why) otherwise. listen() and open() leave the host talking to the
    // device; talk() leaves it listening after the turnaround.
    int listen(int device, int secondary);
    int talk(int device, int secondary);
    int open(int device, int secondary);
    int close(int device, int secondary);
    int unlisten();
    int untalk();

    // Bytes to the listeners. The last byte is held back until the next
    // frame, which sends it with EOI (so a name or command always ends with
    // EOI); the count includes it. A failure of that byte shows in the
    // frame's result.
    int write(const uint8_t *bytes, std::size_t length);
    // Bytes from the talker until length or EOI; -1 when an error ended the
    // transfer (the bytes before it are in buffer, but the stream is broken
    // off) or no TALK came first, else the count of whole, acknowledged
    // bytes (0: an empty stream, with EOI).
    int read(uint8_t *buffer, std::size_t length);
    bool eoi() const { return eoi_; }
    void clear_eoi() { eoi_ = false; }

    // RESET pulse, then the wait for the drives' self-test. 0 when the bus
    // is quiet afterwards.
    int reset();

    // Line level, for the plugin's iec_* entry points (masks of Line).
    unsigned poll();
    void set_release(unsigned set, unsigned release);
    unsigned wait(unsigned line, bool asserted);

    BusError last_error() const { return error_; }
    Lines &lines() { return lines_; }

private:
    enum class Ending { host_talks, host_listens, released };
    enum class Received { byte, last_byte, empty, failed };

    bool frame(std::span<const uint8_t> bytes, Ending ending);
    bool send_byte(uint8_t byte, bool eoi);
    Received receive_byte(uint8_t &byte);
    bool fail(BusError error);
    bool flush_pending();
    void let_go();
    bool gap_too_long(const WaitResult &result) const {
        return result.largest_gap > timing_.shortest_talker_phase;
    }

    Lines &lines_;
    const HostTiming &timing_;
    BusError error_ = BusError::none;
    bool talking_ = false;   // after a LISTEN frame: the host sends
    bool listening_ = false; // after a TALK frame: the host receives
    bool stream_over_ = false;
    bool eoi_ = false;
    bool has_pending_ = false;
    uint8_t pending_ = 0;
    Nanoseconds next_byte_at_ = 0;
};

} // namespace vestrik::iec
