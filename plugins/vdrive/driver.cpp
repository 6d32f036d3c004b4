#include "driver.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

#include "kit/notices.h"

namespace vestrik::vdrive {

namespace {

// The last text a wait for the image's lock gave, to name what was given up.
thread_local std::string waited_for;

dos::DriveSettings with_notices(dos::DriveSettings settings) {
    settings.waiting = [](const std::string &text) {
        waited_for = text;
        return kit::notice(VESTRIK_NOTICE_WAITING, text) == 0;
    };
    return settings;
}

void warn(const Settings &settings) {
    for (const std::string &text : settings.warnings)
        kit::notice(VESTRIK_NOTICE_WARNING, text);
}

constexpr const char *injected = "injected by the faults setting: ";

} // namespace

Driver::Driver(Settings settings) : drive_(with_notices(std::move(settings.drive))), faults_(settings.faults) {}

std::string Driver::name(const char *port) {
    std::string reason;
    auto settings = load_settings(port, &reason);
    if (!settings)
        return "vdrive: unusable settings: " + reason;
    warn(*settings);
    return "vdrive: " + dos::Drive(with_notices(std::move(settings->drive))).describe();
}

std::unique_ptr<Driver> Driver::open(const char *port) {
    std::string reason;
    auto settings = load_settings(port, &reason);
    if (!settings)
        return nullptr;
    warn(*settings);
    auto driver = std::make_unique<Driver>(std::move(*settings));
    // The client ended the wait for the image's lock (Ctrl-C): the open
    // ends there too, so that nothing goes on against a disk it never got.
    if (driver->drive_.disk().take_gave_up())
        return nullptr;
    return driver;
}

int Driver::fail(int result, int code, std::string text) {
    reason_ = code;
    reason_text_ = std::move(text);
    return result;
}

std::string Driver::not_on(int device) const {
    return "no drive answers at device " + std::to_string(device) + ": the virtual drive is device " +
           std::to_string(drive_.device());
}

int Driver::after_operation(int result, int failed) {
    if (drive_.disk().take_gave_up())
        return fail(failed, VESTRIK_BUS_INTERRUPTED,
                    "stopped " + (waited_for.empty() ? std::string("waiting for the image's lock") : waited_for));
    if (const int error = drive_.disk().take_host_error(); error != 0) {
        // The status says 25 WRITE ERROR; this says what the host refused.
        std::string text = "cannot write image " + drive_.disk().path() + ": " + std::strerror(error);
        kit::notice(VESTRIK_NOTICE_WARNING, text);
        fail(result, VESTRIK_BUS_ADAPTER, std::move(text));
    }
    return result;
}

int Driver::bus_error(char *text, std::size_t size) {
    if (text && size > 0) {
        const std::size_t length = std::min(size - 1, reason_text_.size());
        std::copy_n(reason_text_.data(), length, text);
        text[length] = '\0';
    }
    reason_text_.clear();
    return std::exchange(reason_, VESTRIK_BUS_OK);
}

int Driver::listen(int device, int secondary) {
    ++bus_calls_;
    if (device != drive_.memory().listen_device())
        return fail(1, VESTRIK_BUS_NO_DEVICE, not_on(device));
    // An injected failure is a hiccup of a drive that is there, for the
    // client's retries: no acknowledgement, not an absent drive.
    if (faults_.fail(Fault::listen))
        return fail(1, VESTRIK_BUS_NO_ACKNOWLEDGE, std::string(injected) + "LISTEN not acknowledged");
    return drive_.listen(device, secondary);
}

int Driver::talk(int device, int secondary) {
    ++bus_calls_;
    if (device != drive_.memory().talk_device())
        return fail(1, VESTRIK_BUS_NO_DEVICE, not_on(device));
    if (faults_.fail(Fault::talk))
        return fail(1, VESTRIK_BUS_NO_ACKNOWLEDGE, std::string(injected) + "TALK not acknowledged");
    return drive_.talk(device, secondary);
}

int Driver::unlisten() {
    ++bus_calls_;
    // An injected failure loses only the acknowledgement: the drive has seen
    // UNLISTEN and acted on it, as when an adapter misses the handshake.
    const int result = after_operation(drive_.unlisten(), 1);
    if (result == 0 && faults_.fail(Fault::unlisten))
        return fail(1, VESTRIK_BUS_NO_ACKNOWLEDGE, std::string(injected) + "UNLISTEN not acknowledged");
    return result;
}

int Driver::untalk() {
    ++bus_calls_;
    drive_.untalk();
    if (faults_.fail(Fault::untalk))
        return fail(1, VESTRIK_BUS_NO_ACKNOWLEDGE, std::string(injected) + "UNTALK not acknowledged");
    return 0;
}

int Driver::open(int device, int secondary) {
    ++bus_calls_;
    if (drive_.open(device, secondary) != 0)
        return fail(1, VESTRIK_BUS_NO_DEVICE, not_on(device));
    return 0;
}

int Driver::close(int device, int secondary) {
    ++bus_calls_;
    if (device != drive_.memory().listen_device())
        return fail(1, VESTRIK_BUS_NO_DEVICE, not_on(device));
    return after_operation(drive_.close(device, secondary), 1);
}

int Driver::raw_write(const uint8_t *bytes, std::size_t length) {
    ++bus_calls_;
    length = std::min<std::size_t>(length, INT_MAX);
    if (!drive_.listening())
        return fail(0, VESTRIK_BUS_NO_ACKNOWLEDGE, "the drive is not listening: no LISTEN came before the bytes");
    const bool short_write = length > 0 && faults_.fail(Fault::write_short);
    if (short_write)
        length /= 2;
    // A command ended by its carriage return runs here.
    const int written = after_operation(drive_.raw_write(bytes, length), 0);
    if (short_write && written == static_cast<int>(length))
        return fail(written, VESTRIK_BUS_NO_ACKNOWLEDGE, std::string(injected) + "only half the bytes were taken");
    return written;
}

int Driver::raw_read(uint8_t *buffer, std::size_t length) {
    ++bus_calls_;
    length = std::min<std::size_t>(length, INT_MAX);
    if (!drive_.talking())
        return fail(-1, VESTRIK_BUS_NO_ACKNOWLEDGE, "the drive is not talking: no TALK came before the read");
    const bool short_read = length > 1 && faults_.fail(Fault::read_short);
    if (short_read)
        length /= 2;
    const int got = drive_.raw_read(buffer, length);
    if (short_read)
        return fail(got, VESTRIK_BUS_TALKER_STOPPED, std::string(injected) + "the talker stopped after half the bytes");
    return got;
}

int Driver::reset() {
    drive_.reset();
    return after_operation(0, 1);
}

int Driver::iec_setrelease(int set, int release) {
    const int before = lines_;
    lines_ = (lines_ | set) & ~release & 0x0F;
    // Letting go of RESET ends a bus reset.
    if ((before & line_reset) && !(lines_ & line_reset)) {
        drive_.reset();
        return after_operation(0, 1);
    }
    return 0;
}

int Driver::iec_wait(int line, int) const {
    // Nothing on a virtual bus changes by itself, so waiting cannot help:
    // report the lines as they are at once.
    return lines_ & line;
}

} // namespace vestrik::vdrive
