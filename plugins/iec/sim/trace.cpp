/*
 * Turns time-stamped changes of the bus state into Value Change Dump text. Each change becomes the
 * pending state of its microsecond; when a change with another microsecond arrives, emit()
 * compares the pending state with the last one written and puts the differing signals into a
 * buffer, which reaches the file when it is full, flushed or closed. An exit takes a second path:
 * finish() writes the buffer and a full set of values directly, and from then on changes and
 * flushes do nothing.
 */
#include "sim/trace.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lines/exit_guard.h"

namespace vestrik::iec {

namespace {

// One signal of the dump: its bit in the state word, its VCD identifier and its displayed name.
// Identifiers must differ across both tables, hence lower case for wires and capitals for marks.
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
// The byte fills bits 9 to 16, so JD7 is 128 << 9 = 1 << 16 and the next mark starts at bit 17.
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
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *reason = "trace \"" + path + "\" cannot be written: " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<VcdTrace> trace(new VcdTrace(fd, jiffydos));
    std::string head = "$timescale 1 us $end\n$scope module iec $end\n";
    for (const auto &wire : wires)
        head += std::string("$var wire 1 ") + wire.id + " " + wire.name + " $end\n";
    if (jiffydos)
        for (const auto &mark : marks)
            head += std::string("$var wire 1 ") + mark.id + " " + mark.name + " $end\n";
    head += "$upscope $end\n$enddefinitions $end\n";
    // The header only enters the buffer here; it reaches the file with the first write-out.
    trace->put(head.data(), head.size());
    return trace;
}

VcdTrace::VcdTrace(int fd, bool marks) : fd_(fd), marks_(marks) {
    exit_guard_add(&VcdTrace::finish_for_exit, this, exit_write);
}

bool VcdTrace::writable(const std::string &path, std::string *reason) {
    // "out/run.vcd" gives "out", "/run.vcd" gives "/" and "run.vcd" gives ".". The directory
    // matters only when the file does not exist yet and would have to be created in it.
    const auto slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const bool exists = ::access(path.c_str(), F_OK) == 0;
    if (::access(exists ? path.c_str() : directory.c_str(), W_OK) == 0)
        return true;
    *reason = "trace \"" + path + "\" cannot be written: " + std::strerror(errno);
    return false;
}

VcdTrace::~VcdTrace() {
    // Deregistered first, so that an exit cannot call back into an object whose descriptor is
    // being closed.
    exit_guard_remove(&VcdTrace::finish_for_exit, this);
    flush();
    ::close(fd_);
}

namespace {

// All of it, or as much as the file takes; write(2) alone, so that a signal
// handler may call it.
void write_all(int fd, const char *bytes, std::size_t length) noexcept {
    for (std::size_t done = 0; done < length;) {
        const ssize_t wrote = ::write(fd, bytes + done, length - done);
        // An interrupted write counts as zero bytes and is tried again; another error drops the
        // rest.
        if (wrote <= 0 && errno != EINTR)
            break;
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
}

} // namespace

// The signals that end the process kept out while the buffer is written,
// so that an exit's own writing never repeats or splits a piece of it.
void VcdTrace::write_out() noexcept {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    write_all(fd_, buffer_.data(), length_.load());
    length_ = 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// One call's text must fit the 65536-byte buffer, as it is never split.
void VcdTrace::put(const char *text, std::size_t length) {
    if (length_.load() + length > buffer_.size())
        write_out();
    std::memcpy(buffer_.data() + length_.load(), text, length);
    // Raised only after the copy, so an exit that interrupts it sees whole lines and never half of
    // the new text.
    length_ = length_.load() + length;
}

void VcdTrace::wires_changed(Nanoseconds at, unsigned wires_now) {
    change(at, (state_.load() & ~wire_bits) | (wires_now & wire_bits));
}

void VcdTrace::jiffydos_began(Nanoseconds at) {
    if (marks_)
        change(at, state_.load() | mark_span);
}

// Replaces all marks and so also ends JIFFYDOS, whose bit is left out. Value 0x41 becomes 0x8200:
// JD0 and JD6 set.
void VcdTrace::jiffydos_ended(Nanoseconds at, std::uint8_t value, bool last, bool taken) {
    if (marks_)
        change(at, (state_.load() & wire_bits) | (unsigned{value} << mark_value_shift) | (last ? mark_last : 0) |
                       (taken ? mark_taken : 0));
}

void VcdTrace::change(Nanoseconds at, unsigned state) {
    if (finished_)
        return;
    // Stored before the pending state is touched, because an exit takes its final values from
    // here.
    state_ = state;
    const std::int64_t time = at / 1000;
    // Changes at 5200 and 5900 ns share microsecond 5, so the second just overwrites the first;
    // one at 6100 ns emits that state before taking its place.
    if (have_pending_ && time != pending_time_)
        emit();
    have_pending_ = true;
    pending_time_ = time;
    pending_ = state;
}

namespace {

// "#1234\n" into text; its length. Without the C library's formatting,
// which a signal handler may not call.
std::size_t time_line(char *text, std::int64_t time) {
    char digits[24];
    std::size_t count = 0;
    // Negative times become 0. The loop runs at least once, so 0 still gets its digit; digits come
    // out last first and are reversed below.
    std::uint64_t value = time < 0 ? 0 : static_cast<std::uint64_t>(time);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    std::size_t length = 0;
    text[length++] = '#';
    while (count > 0)
        text[length++] = digits[--count];
    text[length++] = '\n';
    return length;
}

} // namespace

void VcdTrace::emit() {
    have_pending_ = false;
    // A pulse that came and went within one microsecond leaves no trace.
    if (written_any_ && pending_ == written_)
        return;
    char line[32];
    // After a flush, more changes may come in the same microsecond; they go under the time line
    // already written. Starting at -1 lets time 0 have its own line.
    if (pending_time_ != last_time_)
        put(line, time_line(line, pending_time_));
    last_time_ = pending_time_.load();
    for (const auto &wire : wires)
        if (!written_any_ || ((pending_ ^ written_) & wire.line)) {
            // A set bit is a pulled wire and reads 0; the marks below have the opposite sense.
            const char text[3] = {(pending_ & wire.line) ? '0' : '1', wire.id, '\n'};
            put(text, 3);
        }
    if (marks_)
        for (const auto &mark : marks)
            if (!written_any_ || ((pending_ ^ written_) & mark.line)) {
                const char text[3] = {(pending_ & mark.line) ? '1' : '0', mark.id, '\n'};
                put(text, 3);
            }
    written_ = pending_;
    written_any_ = true;
}

void VcdTrace::flush() {
    if (finished_)
        return;
    if (have_pending_)
        emit();
    write_out();
}

void VcdTrace::finish(std::int64_t time, unsigned state) noexcept {
    // Two exit paths may both arrive here; the first one wins and the other writes nothing.
    if (finished_.exchange(true))
        return;
    write_all(fd_, buffer_.data(), length_.load());
    length_ = 0;
    // Every signal's value, a step after anything written before.
    char text[512];
    const std::int64_t last = last_time_.load();
    // With 7 last written and 7 asked for, the line says #8, so time never runs backwards. A state
    // still pending needs no emit(), as `state` already includes it.
    std::size_t at = time_line(text, time > last ? time : last + 1);
    for (const auto &wire : wires) {
        text[at++] = (state & wire.line) ? '0' : '1';
        text[at++] = wire.id;
        text[at++] = '\n';
    }
    if (marks_)
        for (const auto &mark : marks) {
            text[at++] = (state & mark.line) ? '1' : '0';
            text[at++] = mark.id;
            text[at++] = '\n';
        }
    write_all(fd_, text, at);
}

void VcdTrace::wires_at_exit(Nanoseconds at, unsigned wires_now) noexcept {
    finish(at / 1000, (state_.load() & ~wire_bits) | (wires_now & wire_bits));
}

void VcdTrace::finish_for_exit(void *trace) noexcept {
    auto *self = static_cast<VcdTrace *>(trace);
    // No clock is at hand here, so the time of the latest change stands in for the time of the
    // exit.
    const std::int64_t pending = self->pending_time_.load();
    self->finish(pending, self->state_.load());
}

} // namespace vestrik::iec
