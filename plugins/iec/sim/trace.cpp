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

} // namespace

std::unique_ptr<VcdTrace> VcdTrace::create(const std::string &path, std::string *reason) {
    std::FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        *reason = "trace \"" + path + "\" cannot be written: " + std::strerror(errno);
        return nullptr;
    }
    std::fputs("$timescale 1 us $end\n$scope module iec $end\n", file);
    for (const auto &wire : wires)
        std::fprintf(file, "$var wire 1 %c %s $end\n", wire.id, wire.name);
    std::fputs("$upscope $end\n$enddefinitions $end\n", file);
    return std::unique_ptr<VcdTrace>(new VcdTrace(file));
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

void VcdTrace::wires_changed(Nanoseconds at, unsigned state) {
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
    written_ = pending_;
    written_any_ = true;
}

void VcdTrace::flush() {
    if (have_pending_)
        emit();
    std::fflush(file_);
}

} // namespace vestrik::iec
