// A fixture with a recorder variant bound as the process's plugin.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace vestrik::test {

using Calls = std::vector<std::string>;

class BoundRecorder {
public:
    // The configuration must name the recorder before cbm_driver_open runs. A failed open leaves
    // opened() nonzero, so tests assert that it is 0 before using the handle.
    explicit BoundRecorder(const std::string &variant) : recorder_(variant) {
        home_.write_configuration("[plugins]\ndefault=under_test\n" +
                                  plugin_section("under_test", recorder_.path()));
        opened_ = cbm_driver_open(&handle_, 0);
        // Drops whatever the open itself made the plugin record, so a test sees just its own
        // calls.
        recorder_->clear_calls();
    }
    ~BoundRecorder() { close(); }
    BoundRecorder(const BoundRecorder &) = delete;
    BoundRecorder &operator=(const BoundRecorder &) = delete;

    int opened() const { return opened_; }
    cbm_handle handle() const { return handle_; }
    Recorder &recorder() { return recorder_; }
    void close() {
        if (opened_ == 0) {
            cbm_driver_close(handle_);
            // Makes a second close, such as the destructor's after an explicit one, do nothing.
            opened_ = -1;
            recorder_->clear_calls();
        }
    }

private:
    TemporaryHome home_;
    Recorder recorder_;
    cbm_handle handle_ = nullptr;
    int opened_ = -1;
};

} // namespace vestrik::test
