/*
 * Runs bus operations through a session and turns their outcomes into a result for the caller plus
 * a stored code and text. Most operations go through call(), which first asks the simulated
 * drives' disks for trouble of their own and only then has noted() translate the session's last
 * error; the raw transfers do the same by hand because they return byte counts. The code and text
 * stay in the driver until bus_error() hands them out and clears them, so a later success does not
 * wipe an earlier failure, while a later failure replaces it. Opening and naming both build a bus
 * from the configured settings.
 */
#include "driver.h"

#include <cstring>

#include "kit/notices.h"
#include "sim/backend.h"
#include "vestrik.h"

namespace vestrik::iec {

namespace {

// Each engine failure in the plugin contract's codes, with what to say.
struct Reason {
    BusError error;
    int code;
    const char *text;
};
// noted() searches this by error and takes the first match. Several errors share one code, so only
// the text tells them apart: both holdoffs are VESTRIK_BUS_TIMEOUT, for example.
constexpr Reason reasons[] = {
    {BusError::not_present, VESTRIK_BUS_NO_DEVICE, "no device answered"},
    {BusError::frame, VESTRIK_BUS_NO_ACKNOWLEDGE, "the device did not acknowledge a byte (frame error)"},
    {BusError::slow_acknowledge, VESTRIK_BUS_TIMEOUT,
     "the device acknowledged a byte only after more than 20 ms (the protocol allows 1 ms): a very slow drive"},
    {BusError::listener_holdoff, VESTRIK_BUS_TIMEOUT, "the device did not get ready to take a byte within 120 s"},
    {BusError::talker_holdoff, VESTRIK_BUS_TIMEOUT, "the device did not send its next byte within 5 s"},
    {BusError::lost_clock, VESTRIK_BUS_TALKER_STOPPED, "the device stopped in the middle of a byte"},
    {BusError::host_overrun, VESTRIK_BUS_HOST_LATE,
     "host timing overrun: the host looked away longer than the bus allows; the byte is not trusted"},
    {BusError::no_eoi_ack, VESTRIK_BUS_NO_ACKNOWLEDGE, "the device did not acknowledge the end of the data (EOI)"},
    {BusError::bus_stuck, VESTRIK_BUS_LINE_STUCK, "CLK or DATA stays asserted after RESET"},
    {BusError::clock_held, VESTRIK_BUS_LINE_STUCK, "CLK stays asserted although the host let it go (a line stuck)"},
    {BusError::not_addressed, VESTRIK_BUS_UNKNOWN, "a transfer without a LISTEN or TALK before it"},
    {BusError::lines_failed, VESTRIK_BUS_ADAPTER, "the bus lines can no longer be reached"},
    {BusError::no_answer_release, VESTRIK_BUS_LINE_STUCK,
     "the device answered the JiffyDOS request and never let DATA go"},
    {BusError::reread_differs, VESTRIK_BUS_HOST_LATE,
     "read again after a host timing overrun, the device sent other bytes than the first time"},
    {BusError::verify_differs, VESTRIK_BUS_HOST_LATE,
     "written again after a host timing overrun, the file does not read back as it was written"},
    {BusError::data_stuck, VESTRIK_BUS_LINE_STUCK,
     "DATA stays asserted although the host let go of every line (a line stuck, or a drive hung)"},
};

} // namespace

namespace {

void warn(const std::vector<std::string> &warnings) {
    for (const std::string &text : warnings)
        kit::notice(VESTRIK_NOTICE_WARNING, text);
}

} // namespace

// Unusable settings still give a printable string, with the reason in it, so the caller needs no
// separate failure path here.
std::string Driver::name(const char *port) {
    std::string reason;
    std::vector<std::string> warnings;
    auto bus = open_configured_bus(&reason, Use::describe, port, &warnings);
    warn(warnings);
    return bus ? "iec: " + describe(*bus) : "iec: unusable settings: " + reason;
}

// Returns null when the settings give no bus. The reason is not passed on from here; name() is the
// call that puts it into words.
std::unique_ptr<Driver> Driver::open(const char *port) {
    std::string reason;
    std::vector<std::string> warnings;
    auto bus = open_configured_bus(&reason, Use::drive, port, &warnings);
    warn(warnings);
    if (!bus)
        return nullptr;
    return std::unique_ptr<Driver>(new Driver(std::move(bus)));
}

// Returns result unchanged, so callers can pass it straight on. Zero leaves the stored code and
// text alone, which keeps a failure nobody has fetched yet.
int Driver::noted(int result) {
    if (result == 0)
        return result;
    const BusError error = session().last_error();
    for (const Reason &reason : reasons)
        if (reason.error == error) {
            // Set before diagnose() runs, because diagnose() may replace it with
            // VESTRIK_BUS_LINE_STUCK.
            code_ = reason.code;
            const int device = engine().failed_device();
            // What the others still hold once the call has let go.
            const unsigned others = lines().read().lines & ~lines().driven() & (line_clock | line_data);
            // A negative device number means no device is to be named. Device 8 with not_present
            // gives "device 8: no device answered"; with -1 the prefix is dropped.
            text_ = (device >= 0 ? "device " + std::to_string(device) + ": " : std::string()) + reason.text;
            if (error == BusError::lost_clock)
                text_ += diagnose(others);
            // A listener that pulled DATA in the middle of the byte and
            // does not let go: a stuck line, not a byte it refused.
            if (error == BusError::frame && (others & line_data) && engine().data_stays_asserted()) {
                code_ = VESTRIK_BUS_LINE_STUCK;
                text_ = (device >= 0 ? "device " + std::to_string(device) + ": " : std::string()) +
                        "DATA stays asserted: the device pulled it in the middle of a byte and does not let go "
                        "(a line stuck)";
            }
            return result;
        }
    // Reached when the error has no row in the table: the code says unknown, and the text is
    // emptied so that an older message is not paired with it.
    code_ = VESTRIK_BUS_UNKNOWN;
    text_.clear();
    return result;
}

// A device that stopped in the middle of a byte, looked at more closely:
// DATA held for a second and then let go is a drive's self-test (it reset
// itself); held on is a stuck line. CLK held by a drive that still answers
// ATN is a stuck line; by one that does not, a drive that stopped.
std::string Driver::diagnose(unsigned others) {
    // DATA is tested before CLK because the ATN test below reads a pulled DATA as the drive's
    // answer, which means something only if nobody else held DATA beforehand.
    if (others & line_data) {
        Nanoseconds held = 0;
        if (!engine().data_stays_asserted(&held))
            return "; it held DATA " + std::to_string(held / milliseconds(1)) + " ms, as in a self-test: it reset itself";
        code_ = VESTRIK_BUS_LINE_STUCK;
        return "; DATA stays asserted (a line stuck)";
    }
    if (others & line_clock) {
        // Pulls ATN and waits up to atn_answer for DATA to be asserted. Afterwards ATN, DATA and
        // CLK are all released and the bus is left alone for the same time again, so the probe
        // does not run into the next operation.
        engine().set_release(line_atn, 0);
        const bool answers = lines().wait(line_data, line_data, lines().now() + diagnosis_.atn_answer, Pace::relaxed).met;
        engine().set_release(0, line_atn | line_data | line_clock);
        lines().hold(lines().now() + diagnosis_.atn_answer, Pace::relaxed);
        if (answers) {
            code_ = VESTRIK_BUS_LINE_STUCK;
            return "; CLK stays asserted, the drive still answers ATN (a line stuck)";
        }
        return " with CLK held, and no longer answers ATN";
    }
    return {};
}

// Fetching clears: a second call returns VESTRIK_BUS_OK and an empty text. The code is returned
// and both are cleared even when text is null or size is 0.
int Driver::bus_error(char *text, std::size_t size) {
    const int code = code_;
    if (text && size > 0) {
        // One byte is kept for the terminator: a 30-character message with size 10 is cut to 9
        // characters and a NUL.
        const std::size_t length = std::min(text_.size(), size - 1);
        std::memcpy(text, text_.data(), length);
        text[length] = '\0';
    }
    code_ = VESTRIK_BUS_OK;
    text_.clear();
    return code;
}

// True only when a drive gave up waiting, which callers turn into a failed call. With a backend
// that is not simulated there are no disks to ask, and the result is false.
bool Driver::disk_events() {
    auto *simulated = dynamic_cast<sim::SimBackend *>(&lines());
    if (!simulated)
        return false;
    bool failed = false;
    for (sim::SimDrive *drive : simulated->drives()) {
        dos::Disk &disk = drive->drive().disk();
        if (disk.take_gave_up()) {
            code_ = VESTRIK_BUS_INTERRUPTED;
            text_ = "stopped " + (sim::last_wait().empty() ? std::string("waiting for the image's lock") : sim::last_wait());
            failed = true;
        }
        // Does not set failed: the call keeps the result the bus gave it, and the refusal reaches
        // the user through the notice and the stored code.
        if (const int error = disk.take_host_error(); error != 0) {
            // The drive's status says 25 WRITE ERROR; this says what the host refused.
            std::string text = "cannot write image " + disk.path() + ": " + std::strerror(error);
            kit::notice(VESTRIK_NOTICE_WARNING, text);
            code_ = VESTRIK_BUS_ADAPTER;
            text_ = std::move(text);
        }
    }
    return failed;
}

// Returns 0 after an abandoned wait, otherwise the session's count. Any count other than length is
// recorded as a failure, so 3 of 5 bytes returns 3 and leaves a reason for bus_error().
int Driver::raw_write(const uint8_t *bytes, std::size_t length) {
    const int written = session().write(bytes, length);
    if (disk_events())
        return 0;
    noted(written == static_cast<int>(length) ? 0 : 1);
    return written;
}

// Only a negative count is recorded as a failure; a short or zero count passes as it is. An
// abandoned wait returns -1, even if bytes had arrived.
int Driver::raw_read(uint8_t *buffer, std::size_t length) {
    const int got = session().read(buffer, length);
    if (disk_events())
        return -1;
    noted(got < 0 ? 1 : 0);
    return got;
}

// The argument is evaluated first, so the bus operation has finished by the time the disks are
// asked. An abandoned wait returns 1 and skips noted(), which would otherwise overwrite its text.
int Driver::call(int result) { return disk_events() ? 1 : noted(result); }

int Driver::open(int device, int secondary) { return call(session().open(device, secondary)); }
int Driver::close(int device, int secondary) { return call(session().close(device, secondary)); }
int Driver::listen(int device, int secondary) { return call(session().listen(device, secondary)); }
int Driver::talk(int device, int secondary) { return call(session().talk(device, secondary)); }
int Driver::unlisten() { return call(session().unlisten()); }
int Driver::untalk() { return call(session().untalk()); }
int Driver::reset() { return call(session().reset()); }

// Goes straight to the engine, past call(), so it touches neither the stored code nor the text and
// reports success every time.
int Driver::iec_setrelease(int set, int release) {
    engine().set_release(static_cast<unsigned>(set), static_cast<unsigned>(release));
    return 0;
}

} // namespace vestrik::iec
