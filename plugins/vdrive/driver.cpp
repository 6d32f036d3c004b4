#include "driver.h"

#include <algorithm>
#include <climits>

namespace vestrik::vdrive {

Driver::Driver(Settings settings) : drive_(std::move(settings.drive)), faults_(settings.faults) {}

std::string Driver::name(const char *port) {
    std::string reason;
    auto settings = load_settings(port, &reason);
    if (!settings)
        return "vdrive: unusable settings: " + reason;
    return "vdrive: " + dos::Drive(std::move(settings->drive)).describe();
}

std::unique_ptr<Driver> Driver::open(const char *port) {
    std::string reason;
    auto settings = load_settings(port, &reason);
    if (!settings)
        return nullptr;
    return std::make_unique<Driver>(std::move(*settings));
}

int Driver::listen(int device, int secondary) {
    ++bus_calls_;
    if (device != drive_.memory().listen_device() || faults_.fail(Fault::listen))
        return 1;
    return drive_.listen(device, secondary);
}

int Driver::talk(int device, int secondary) {
    ++bus_calls_;
    if (device != drive_.memory().talk_device() || faults_.fail(Fault::talk))
        return 1;
    return drive_.talk(device, secondary);
}

int Driver::unlisten() {
    ++bus_calls_;
    // An injected failure loses only the acknowledgement: the drive has seen
    // UNLISTEN and acted on it, as when an adapter misses the handshake.
    drive_.unlisten();
    return faults_.fail(Fault::unlisten) ? 1 : 0;
}

int Driver::untalk() {
    ++bus_calls_;
    drive_.untalk();
    return faults_.fail(Fault::untalk) ? 1 : 0;
}

int Driver::open(int device, int secondary) {
    ++bus_calls_;
    return drive_.open(device, secondary);
}

int Driver::close(int device, int secondary) {
    ++bus_calls_;
    return drive_.close(device, secondary);
}

int Driver::raw_write(const uint8_t *bytes, std::size_t length) {
    ++bus_calls_;
    length = std::min<std::size_t>(length, INT_MAX);
    if (drive_.listening() && length > 0 && faults_.fail(Fault::write_short))
        length /= 2;
    return drive_.raw_write(bytes, length);
}

int Driver::raw_read(uint8_t *buffer, std::size_t length) {
    ++bus_calls_;
    length = std::min<std::size_t>(length, INT_MAX);
    if (drive_.talking() && length > 1 && faults_.fail(Fault::read_short))
        length /= 2;
    return drive_.raw_read(buffer, length);
}

int Driver::reset() {
    drive_.reset();
    return 0;
}

int Driver::iec_setrelease(int set, int release) {
    const int before = lines_;
    lines_ = (lines_ | set) & ~release & 0x0F;
    // Letting go of RESET ends a bus reset.
    if ((before & line_reset) && !(lines_ & line_reset))
        drive_.reset();
    return 0;
}

int Driver::iec_wait(int line, int) const {
    // Nothing on a virtual bus changes by itself, so waiting cannot help:
    // report the lines as they are at once.
    return lines_ & line;
}

} // namespace vestrik::vdrive
