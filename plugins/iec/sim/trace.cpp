#include "sim/trace.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vestrik::iec {

namespace {

struct Wire {
    unsigned line;
    char id;
    const char *name;
};
constexpr Wire wires[] = {
    {line_atn, 'a', "ATN"}, {line_clock, 'c', "CLK"}, {line_data, 'd', "DATA"},
    {line_reset, 'r', "RESET"}, {line_srq, 's', "SRQ"},
};

// The JiffyDOS marks, above the wires' bits; 1 is "set" (not "released").
constexpr unsigned mark_span = 1u << 8;
constexpr unsigned mark_value_shift = 9;
constexpr unsigned mark_last = 1u << 17;
constexpr unsigned mark_taken = 1u << 18;
constexpr unsigned wire_bits = all_lines;
constexpr Wire marks[] = {
    {mark_span, 'J', "JIFFYDOS"},
    {1u << mark_value_shift, 'A', "JD0"}, {2u << mark_value_shift, 'B', "JD1"},
    {4u << mark_value_shift, 'C', "JD2"}, {8u << mark_value_shift, 'D', "JD3"},
    {16u << mark_value_shift, 'E', "JD4"}, {32u << mark_value_shift, 'F', "JD5"},
    {64u << mark_value_shift, 'G', "JD6"}, {128u << mark_value_shift, 'H', "JD7"},
    {mark_last, 'L', "JDLAST"}, {mark_taken, 'T', "JDTAKEN"},
};

} // namespace

std::unique_ptr<VcdTrace> VcdTrace::create(const std::string &path, std::string *reason, bool jiffydos) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        *reason = "trace \"" + path + "\" cannot be written: " + std::strerror(errno);
        return nullptr;
    }
    std::fputs("$timescale 1 us $end\n$scope module iec $end\n", file);
    for (const auto &wire : wires)
        std::fprintf(file, "$var wire 1 %c %s $end\n", wire.id, wire.name);
    if (jiffydos)
        for (const auto &mark : marks)
            std::fprintf(file, "$var wire 1 %c %s $end\n", mark.id, mark.name);
    std::fputs("$upscope $end\n$enddefinitions $end\n", file);
    return std::unique_ptr<VcdTrace>(new VcdTrace(file, jiffydos));
}

bool VcdTrace::writable(const std::string &path, std::string *reason) {
    const auto slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    if (::access(exists ? path.c_str() : directory.c_str(), W_OK) == 0)
        return true;
    *reason = "trace \"" + path + "\" cannot be written: " + std::strerror(errno);
    return false;
}

VcdTrace::~VcdTrace() {
    flush();
    std::fclose(file_);
}

void VcdTrace::wires_changed(Nanoseconds at, unsigned wires_now) {
    change(at, (state_ & ~wire_bits) | (wires_now & wire_bits));
}

void VcdTrace::jiffydos_began(Nanoseconds at) {
    if (marks_)
        change(at, state_ | mark_span);
}

void VcdTrace::jiffydos_ended(Nanoseconds at, std::uint8_t value, bool last, bool taken) {
    if (marks_)
        change(at, (state_ & wire_bits) | (unsigned{value} << mark_value_shift) | (last ? mark_last : 0) |
                       (taken ? mark_taken : 0));
}

void VcdTrace::change(Nanoseconds at, unsigned state) {
    state_ = state;
    const std::int64_t time = at / 1000;
    if (have_pending_ && time != pending_time_)
        emit();
    have_pending_ = true;
    pending_time_ = time;
    pending_ = state;
}

void VcdTrace::emit() {
    have_pending_ = false;
    if (written_any_ && pending_ == written_)
        return;
    if (pending_time_ != last_time_)
        std::fprintf(file_, "#%lld\n", static_cast<long long>(pending_time_));
    last_time_ = pending_time_;
    for (const auto &wire : wires)
        if (!written_any_ || ((pending_ ^ written_) & wire.line))
            std::fprintf(file_, "%c%c\n", (pending_ & wire.line) ? '0' : '1', wire.id);
    if (marks_)
        for (const auto &mark : marks)
            if (!written_any_ || ((pending_ ^ written_) & mark.line))
                std::fprintf(file_, "%c%c\n", (pending_ & mark.line) ? '1' : '0', mark.id);
    written_ = pending_;
    written_any_ = true;
}

void VcdTrace::flush() {
    if (have_pending_)
        emit();
    std::fflush(file_);
}

} // namespace vestrik::iec
