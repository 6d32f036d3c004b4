// The computer's side of the serial bus on a line backend: controller
// (ATN frames, addressing, the byte held back for EOI) over the byte
// transports, standard (host/standard.h) and JiffyDOS (host/jiffydos.h),
// chosen per TALK or LISTEN: JiffyDOS with a device that answered the
// request in that command byte, the standard protocol with every other.
// Every wait is bounded, every time comes from the timing table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/jiffydos.h"
#include "host/standard.h"
#include "host/transfer.h"
#include "lines/lines.h"
#include "timing.h"

namespace vestrik::iec {

// Whether the host asks for JiffyDOS (jiffydos= in [iec]).
enum class JiffyMode {
    automatic, // ask in every command byte, where the lines keep its timing; use it with the devices that answer
    off,       // never ask: the standard protocol only, command bytes at their usual pace
};

class Engine {
public:
    explicit Engine(Lines &lines, JiffyMode mode = JiffyMode::off, const HostTiming &timing = host_timing,
                    const JiffyTiming &jiffy = iec::jiffy_timing);
    // Releases every line.
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // ATN frames; 0 when every byte went through, nonzero (last_error()
    // says why) otherwise. listen() and open() leave the host talking to the
    // device; talk() leaves it listening after the turnaround.
    // jiffy: the data may go over JiffyDOS (never for the command channel:
    // a wrong command byte could not be taken back).
    int listen(int device, int secondary, bool jiffy = true);
    int talk(int device, int secondary);
    // TALK + $61, JiffyDOS's LOAD variant of channel 0: after the file's
    // first two bytes were read on channel 0 ($60) and UNTALK, the rest
    // comes in blocks, much faster. Asked for only in a TALK the device
    // answers the request in; otherwise the secondary goes as $60 and the
    // rest comes as from talk(device, 0). jiffy_load() tells which.
    int talk_load(int device);
    bool jiffy_load() const { return load_; }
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
    // For the words of the last failure: the device the failing frame or
    // transfer was for.
    int failed_device() const { return failed_device_; }
    // Whether DATA stays asserted with every line of the host let go (ATN
    // too, the caller's part): waits as long as a drive's self-test may
    // hold it, or only briefly once it was found so; held: how long it
    // did. The frames after a failure go by what it found.
    bool data_stays_asserted(Nanoseconds *held = nullptr);
    Lines &lines() { return lines_; }

    JiffyMode jiffy_mode() const { return jiffy_mode_; }
    void set_jiffy_mode(JiffyMode mode) { jiffy_mode_ = mode; }
    // Whether the present TALK or LISTEN runs over JiffyDOS.
    bool jiffy_session() const { return jiffy_session_; }
    // ATN frames sent since the engine was made (for benchmarks).
    std::uint64_t frames() const { return frames_; }
    // Data bytes moved over JiffyDOS since the engine was made.
    std::uint64_t jiffy_bytes() const { return jiffy_.bytes(); }
    // Of those, the bytes of LOAD variants.
    std::uint64_t jiffy_load_bytes() const { return jiffy_.load_bytes(); }
    // A trace for what the wires do not show: the JiffyDOS bytes. May be
    // null.
    void observe(WireObserver *observer) { jiffy_.observe(observer); }

private:
    enum class Ending { host_talks, host_listens, released };

    // jiffy: ask for JiffyDOS in the frame's command bytes (when the mode
    // allows).
    // unanswered: the second byte to send instead when the first got no
    // JiffyDOS answer (0: none).
    bool frame(std::span<const uint8_t> bytes, Ending ending, bool jiffy = true, uint8_t unanswered = 0);
    bool send_byte(uint8_t byte, bool eoi);
    Received receive_byte(uint8_t &byte);
    bool fail(BusError error);
    bool flush_pending();
    void let_go();

    Lines &lines_;
    const HostTiming &timing_;
    const JiffyTiming &jiffy_timing_;
    StandardTransport standard_;
    JiffyTransport jiffy_;
    JiffyMode jiffy_mode_;
    bool jiffy_session_ = false;
    bool load_ = false; // the present TALK is the LOAD variant
    std::uint64_t talk_bytes_ = 0; // bytes received since the last TALK
    BusError error_ = BusError::none;
    bool talking_ = false;   // after a LISTEN frame: the host sends
    bool listening_ = false; // after a TALK frame: the host receives
    bool stream_over_ = false;
    bool eoi_ = false;
    bool has_pending_ = false;
    uint8_t pending_ = 0;
    bool talk_broken_ = false; // a receive ended in the middle of the talker's byte
    bool send_broken_ = false; // a byte the host sent was not acknowledged
    bool after_failure_ = false; // the last call failed: the next frame looks at DATA first
    bool data_stuck_ = false;    // DATA was found stuck and has not been seen released since
    std::uint64_t frames_ = 0;
    int addressed_ = -1;
    int failed_device_ = -1;
};

} // namespace vestrik::iec
