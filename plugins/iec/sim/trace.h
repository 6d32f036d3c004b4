// trace=PATH: every change of the wires, with its time, as a Value Change
// Dump that logic-analyser software reads. One wire each for ATN, CLK, DATA,
// RESET and SRQ; 1 for a released (high) wire, 0 for a pulled one;
// timescale 1 µs, so decoders that expand every time step stay quick.
// Changes within the same microsecond are written as the state at its end.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "lines/lines.h"

namespace vestrik::iec {

class VcdTrace final : public WireObserver {
public:
    // nullopt, with the reason, when the file cannot be created.
    static std::unique_ptr<VcdTrace> create(const std::string &path, std::string *reason);
    // Whether create() could write the file, without touching it; false
    // with the reason.
    static bool writable(const std::string &path, std::string *reason);
    ~VcdTrace() override;

    void wires_changed(Nanoseconds at, unsigned wires) override;
    // Writes what is buffered.
    void flush();

private:
    explicit VcdTrace(std::FILE *file) : file_(file) {}
    void emit();

    std::FILE *file_;
    bool have_pending_ = false;
    std::int64_t pending_time_ = 0; // µs
    unsigned pending_ = 0;
    bool written_any_ = false;
    unsigned written_ = 0;
    std::int64_t last_time_ = -1;
};

} // namespace vestrik::iec
