// The GPIO backend over the stand-in libgpiod: a scratch configuration whose
// [gpiod_standin] section describes the simulated chip, board and drives,
// and a way to open the backend with keys of its own.
#pragma once

#include <gtest/gtest.h>

#include "case_name.h"

#include <map>
#include <memory>
#include <string>

#include "lines/gpio/gpio_lines.h"
#include "lines/gpio/settings.h"
#include "gpiod_standin.h"
#include "recorder_fixture.h"

namespace gpio_test {

using namespace vestrik::iec;
using Keys = std::map<std::string, std::string>;

inline std::string section(const std::string &name, const Keys &keys) {
    std::string text = "[" + name + "]\n";
    for (const auto &[key, value] : keys)
        text += key + "=" + value + "\n";
    return text;
}

inline gpio::Lookup lookup_in(const Keys &keys) {
    return [&keys](std::string_view key) -> std::optional<std::string> {
        const auto found = keys.find(std::string(key));
        if (found == keys.end())
            return std::nullopt;
        return found->second;
    };
}

// A Raspberry Pi style wiring: one open-drain line per wire.
inline Keys pi_wiring() {
    return {{"chip", "gpiochip0"}, {"atn", "17"}, {"clk", "27"}, {"data", "22"}, {"reset", "23"}};
}

class StandinTest : public ::testing::Test {
protected:
    void SetUp() override { vestrik_gpiod_standin_reset(); }
    void TearDown() override {
        lines_.reset();
        vestrik_gpiod_standin_reset();
    }

    // The simulated hardware: board keys (the same keys as the backend's
    // settings, plus the stand-in's own), with no drive unless asked.
    void hardware(Keys board) {
        board.emplace("devices", "8");
        board.emplace("faults", "absent");
        home_.write_configuration(section("gpiod_standin", board));
    }

    // Opens the backend; nullptr with *reason when it refuses.
    gpio::GpioLines *open(const Keys &keys, std::string *reason) {
        const auto settings = gpio::parse_settings(lookup_in(keys), reason);
        if (!settings)
            return nullptr;
        lines_ = gpio::GpioLines::open(*settings, reason);
        return lines_.get();
    }

    void close() { lines_.reset(); }

    vestrik::test::TemporaryHome home_;
    std::unique_ptr<gpio::GpioLines> lines_;
};

} // namespace gpio_test
