#include "disk/channel.h"

#include "disk/text.h"

namespace vestrik::disk {

int result_of(const vestrik_disk_status &status) {
    return vestrik_disk_status_is_error(status.code) != 0 ? VESTRIK_DISK_DRIVE_ERROR : VESTRIK_DISK_OK;
}

int gave_up(cbm_handle handle, unsigned char device, const char *step, vestrik_disk_status &status,
            bool ask_drive, const FailedStep *failed) {
    // The reason is taken before the drive is asked: a status read that
    // fails too would put its own reason in the place of the step's.
    const FailedStep taken = failed != nullptr ? *failed : take_failed_step(handle);
    // The step's own reason where the driver gave one, else that of the
    // status read (or the unknown one).
    const auto with_reason = [&](int result) {
        if (taken.bus_error != VESTRIK_BUS_OK) {
            status.bus_error = taken.bus_error;
            set_field(status.bus_error_text, taken.bus_error_text);
        } else if (status.bus_error == VESTRIK_BUS_OK) {
            take_bus_error(handle, status);
        }
        return result;
    };
    if (ask_drive && read_status(handle, device, status) >= 0 && vestrik_disk_status_is_error(status.code) != 0) {
        // A status read that failed too (the driver error) is no answer of
        // the drive's: it carries the reason. A real error status is the
        // drive's own answer, after a step the bus broke: where the driver
        // said why, the status says so beside it (a drive that got half a
        // name answers 62); a driver that cannot tell adds nothing.
        if (is_driver_error(status)) {
            return with_reason(VESTRIK_DISK_DRIVE_ERROR);
        }
        if (taken.bus_error != VESTRIK_BUS_OK && taken.bus_error != VESTRIK_BUS_UNKNOWN) {
            status.bus_error = taken.bus_error;
            set_field(status.bus_error_text, taken.bus_error_text);
        }
        return VESTRIK_DISK_DRIVE_ERROR;
    }
    set_no_answer(&status, String("the drive stopped answering during ") + step);
    return with_reason(VESTRIK_DISK_NO_ANSWER);
}

int Channel::open(std::string_view name, vestrik_disk_status &status) {
    if (cbm_open(handle_, device_, secondary_, name.data(), name.size()) != 0) {
        return gave_up(handle_, device_, "the open", status, true);
    }
    // Set before the status is read: the bus open has succeeded, so a refused name still needs the
    // close below.
    open_ = true;
    read_status(handle_, device_, status);
    if (vestrik_disk_status_is_error(status.code) != 0) {
        close();
        return VESTRIK_DISK_DRIVE_ERROR;
    }
    return VESTRIK_DISK_OK;
}

void Channel::close() {
    if (open_) {
        open_ = false;
        cbm_close(handle_, device_, secondary_);
    }
}

int Talking::begin(unsigned char device, unsigned char secondary) {
    const int result = cbm_talk(handle_, device, secondary);
    active_ = result == 0;
    return result;
}

void Talking::end() {
    if (active_) {
        active_ = false;
        cbm_untalk(handle_);
    }
}

int Listening::begin(unsigned char device, unsigned char secondary) {
    const int result = cbm_listen(handle_, device, secondary);
    active_ = result == 0;
    return result;
}

void Listening::end() {
    if (active_) {
        active_ = false;
        cbm_unlisten(handle_);
    }
}

} // namespace vestrik::disk
