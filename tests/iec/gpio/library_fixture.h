// The iec plugin with lines=gpio loaded by the library in this process,
// its GPIO backend on the stand-in libgpiod (which this test links, so the
// plugin's libgpiod.so.2 is the stand-in already loaded).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpiod_standin.h"
#include "recorder_fixture.h"
#include "vestrik.h"
#include "build_tree.h"

namespace gpio_test {

using vestrik::testing::build_dir;

// The wiring both sides share, as configuration lines.
inline const char *shared_wiring = "chip=gpiochip0\natn=17\nclk=27\ndata=22\nreset=23\n";

class PluginOnStandin : public ::testing::Test {
protected:
    void TearDown() override {
        close();
        vestrik_gpiod_standin_reset();
    }

    // Writes the configuration (board keys added to the stand-in's section)
    // and opens the driver; false when it refused.
    bool open(const std::string &board_extra = "", const std::string &iec_extra = "") {
        close();
        vestrik_gpiod_standin_reset();
        home_.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + build_dir() +
                                  "/lib/libvestrik-iec.so\nlines=gpio\n" + shared_wiring + iec_extra +
                                  "\n[gpiod_standin]\n" + shared_wiring + board_extra);
        opened_ = cbm_driver_open(&handle_, 0) == 0;
        return opened_;
    }

    void close() {
        if (opened_)
            cbm_driver_close(handle_);
        opened_ = false;
    }

    // TALK device 15, read until EOI or an error, UNTALK. The count the
    // last read returned goes to *result.
    std::vector<unsigned char> status(int *result) {
        std::vector<unsigned char> got;
        *result = cbm_talk(handle_, 8, 15);
        if (*result != 0)
            return got;
        unsigned char byte = 0;
        for (int i = 0; i < 64; ++i) {
            *result = cbm_raw_read(handle_, &byte, 1);
            if (*result != 1)
                break;
            got.push_back(byte);
            if (cbm_get_eoi(handle_))
                break;
        }
        cbm_untalk(handle_);
        return got;
    }

    vestrik::test::TemporaryHome home_;
    cbm_handle handle_{};
    bool opened_ = false;
};

} // namespace gpio_test
