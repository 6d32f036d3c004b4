/*
 * Carries out the bus steps behind the channel, TALK and LISTEN guards and turns drive statuses
 * into result codes. Each guard sets its flag only once its opening call has succeeded and clears
 * it before the closing call, so a second close or end, such as the destructor's, does nothing.
 */
#include "disk/channel.h"

#include "disk/text.h"

namespace vestrik::disk {

int result_of(const vestrik_disk_status &status) {
    return vestrik_disk_status_is_error(status.code) != 0 ? VESTRIK_DISK_DRIVE_ERROR : VESTRIK_DISK_OK;
}

int gave_up(cbm_handle handle, unsigned char device, const char *step, vestrik_disk_status &status,
            bool ask_drive) {
    // An error the drive itself reports stays in status. If the status cannot be read or shows no
    // error, the no-answer text replaces it.
    if (ask_drive && read_status(handle, device, status) >= 0 && vestrik_disk_status_is_error(status.code) != 0) {
        return VESTRIK_DISK_DRIVE_ERROR;
    }
    set_no_answer(&status, std::string("the drive stopped answering during ") + step);
    return VESTRIK_DISK_NO_ANSWER;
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
