// Why a bus call failed, across the library's own calls made of several bus
// steps (a command, a status read, an open with its name).
#pragma once

#include "vestrik.h"

namespace vestrik::bus {

// Made right after a step of a longer call failed, before the clean-up
// after it (the UNTALK or UNLISTEN, a CLOSE), which fails too when the drive
// stopped: once it is gone, the next vestrik_bus_error of the handle gives
// the failed step's reason, not the clean-up's. A failure after that
// replaces it as any failure does. Without the driver's extension it does
// nothing.
class StepReason {
public:
    explicit StepReason(cbm_handle handle) noexcept;
    ~StepReason();
    StepReason(const StepReason &) = delete;
    StepReason &operator=(const StepReason &) = delete;

    // What the driver said: VESTRIK_BUS_OK when it gave no reason (or has
    // no extension), VESTRIK_BUS_UNKNOWN when it cannot tell.
    int code() const noexcept { return code_; }

private:
    cbm_handle handle_;
    int code_ = VESTRIK_BUS_OK;
    char text_[256] = {};
};

// Drops a reason kept for the handle (its driver is closed).
void forget_kept_reason(cbm_handle handle) noexcept;

} // namespace vestrik::bus
