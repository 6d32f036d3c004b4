// trace=PATH: every change of the wires, with its time, as a Value Change
// Dump that logic-analyser software reads. One wire each for ATN, CLK, DATA,
// RESET and SRQ; 1 for a released (high) wire, 0 for a pulled one;
// timescale 1 µs, so decoders that expand every time step stay quick.
// Changes within the same microsecond are written as the state at its end.
//
// With JiffyDOS marks (create's jiffydos): a JiffyDOS byte looks on the
// wires like nothing the standard protocol sends, so more one-bit signals
// tell what the host moved: JIFFYDOS is 1 from a JiffyDOS byte's Go edge to
// the host's last access of it; at that end JD0..JD7 take the byte's value,
// JDLAST whether it was the last (EOI) and JDTAKEN whether the host took it
// (0: refused, the host was late inside it, or no byte came), each held
// until the next byte's end. Decoders of the standard protocol read the
// wires by name and pass over these.
//
// The file is complete on every way out: the driver's close, exit() with
// the driver open, and a signal that ends the process (lines/exit_guard.h):
// what is buffered is written, and the last line gives every signal's value
// as it then was.
#pragma once

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lines/lines.h"

namespace vestrik::iec {

class VcdTrace final : public WireObserver {
public:
    // nullopt, with the reason, when the file cannot be created. jiffydos:
    // with the JiffyDOS marks (for a host that may use it).
    static std::unique_ptr<VcdTrace> create(const std::string &path, std::string *reason, bool jiffydos = false);
    // Whether create() could write the file, without touching it; false
    // with the reason.
    static bool writable(const std::string &path, std::string *reason);
    ~VcdTrace() override;

    void wires_changed(Nanoseconds at, unsigned wires) override;
    void jiffydos_began(Nanoseconds at) override;
    void jiffydos_ended(Nanoseconds at, std::uint8_t value, bool last, bool taken) override;
    // Writes what is buffered.
    void flush();
    // On an exit that skips the close: the wires as the host last saw them
    // (the lines' backend tells when it let go of them), at `at`. Safe in
    // a signal handler.
    void wires_at_exit(Nanoseconds at, unsigned wires) noexcept override;

private:
    VcdTrace(int fd, bool marks);
    // The state of every signal from `at` on (wires in the low bits, the
    // marks above them).
    void change(Nanoseconds at, unsigned state);
    void emit();
    void put(const char *text, std::size_t length);
    void write_out() noexcept;
    // Writes what the buffer holds and every signal's value at `time`
    // (µs), with write(2) alone: safe in a signal handler.
    void finish(std::int64_t time, unsigned state) noexcept;
    static void finish_for_exit(void *trace) noexcept;

    int fd_;
    bool marks_;
    std::atomic<unsigned> state_{0};
    bool have_pending_ = false;
    std::atomic<std::int64_t> pending_time_{0}; // µs
    unsigned pending_ = 0;
    bool written_any_ = false;
    unsigned written_ = 0;
    std::atomic<std::int64_t> last_time_{-1};
    std::atomic<bool> finished_{false};
    // Whole lines only: the length counts complete lines.
    std::array<char, 1 << 16> buffer_{};
    std::atomic<std::size_t> length_{0};
};

} // namespace vestrik::iec
