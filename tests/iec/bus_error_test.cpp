// Why a bus call failed, as the plugin tells the library
// (vestrik_plugin_bus_error): each fault on the simulated wires with its
// own reason, in the contract's codes and in words that name what
// happened; only a missing device is "no device".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"

namespace {

using vestrik::test::TemporaryHome;

enum class Operation { status, command, read, write };

struct Case {
    const char *keys;    // [iec] lines that make the fault
    Operation operation; // what the caller does
    int code;            // VESTRIK_BUS_*
    const char *says;    // in the reason's words
};

class IecBusError : public ::testing::Test {
protected:
    void SetUp() override {
        home_.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" +
                                  vestrik::test::plugin_path("libvestrik-iec") + "\nlines=sim\nimage=" +
                                  (home_.configuration_path().parent_path().parent_path() / "disk.d64").string() + "\n");
        cbm_handle handle{};
        ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0);
        ASSERT_EQ(cbm_exec_command(handle, 8, "N:REASONS,RE", 0), 0);
        std::vector<unsigned char> data(3000, 0x33);
        ASSERT_EQ(cbm_open(handle, 8, 2, "FILE,S,W", 8), 0);
        cbm_unlisten(handle);
        cbm_listen(handle, 8, 2);
        cbm_raw_write(handle, data.data(), data.size());
        cbm_unlisten(handle);
        cbm_close(handle, 8, 2);
        cbm_driver_close(handle);
    }

    // Opens the driver with the fault, does the operation, and returns the
    // reason the plugin gives for the first call that failed; bus_seconds,
    // the bus time the operation took, clean-up included.
    std::pair<int, std::string> reason(const Case &c, double *bus_seconds = nullptr) {
        home_.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" +
                                  vestrik::test::plugin_path("libvestrik-iec") + "\nlines=sim\nimage=" +
                                  (home_.configuration_path().parent_path().parent_path() / "disk.d64").string() + "\n" + c.keys + "\n");
        cbm_handle handle{};
        if (cbm_driver_open_ex(&handle, "iec") != 0)
            return {-1, "the driver did not open"};
        using Clock = long long (*)(cbm_handle);
        const auto clock = reinterpret_cast<Clock>(cbm_get_plugin_function_address("vestrik_iec_clock_ns"));
        const long long start = clock ? clock(handle) : 0;
        char text[256] = "";
        int code = VESTRIK_BUS_OK;
        const auto failed = [&](int result) {
            if (result != 0 && code == VESTRIK_BUS_OK)
                code = vestrik_bus_error(handle, text, sizeof text);
            return result != 0;
        };
        unsigned char buffer[4000];
        switch (c.operation) {
        case Operation::status:
            if (!failed(cbm_talk(handle, 8, 15)))
                failed(cbm_raw_read(handle, buffer, 64) < 0);
            cbm_untalk(handle);
            break;
        case Operation::command:
            failed(cbm_exec_command(handle, 8, "I0", 0));
            break;
        case Operation::read:
            if (!failed(cbm_open(handle, 8, 2, "FILE,S,R", 8)) && !failed(cbm_unlisten(handle)) &&
                !failed(cbm_talk(handle, 8, 2)))
                failed(cbm_raw_read(handle, buffer, sizeof buffer) < 0);
            cbm_untalk(handle);
            cbm_close(handle, 8, 2);
            break;
        case Operation::write: {
            std::vector<unsigned char> data(2000, 0x44);
            if (!failed(cbm_open(handle, 8, 3, "NEW,S,W", 7)) && !failed(cbm_unlisten(handle)) &&
                !failed(cbm_listen(handle, 8, 3)))
                if (!failed(cbm_raw_write(handle, data.data(), data.size()) != static_cast<int>(data.size())))
                    failed(cbm_unlisten(handle));
            cbm_unlisten(handle);
            cbm_close(handle, 8, 3);
            break;
        }
        }
        if (bus_seconds)
            *bus_seconds = clock ? static_cast<double>(clock(handle) - start) / 1e9 : 0.0;
        cbm_driver_close(handle);
        return {code, text};
    }

    TemporaryHome home_;
};

TEST_F(IecBusError, EachFaultNamesItsOwnReason) {
    const Case cases[] = {
        {"faults=absent", Operation::status, VESTRIK_BUS_NO_DEVICE, "device 8: no device answered"},
        {"faults=stop:5", Operation::status, VESTRIK_BUS_TALKER_STOPPED, "no longer answers ATN"},
        {"faults=reset:5", Operation::status, VESTRIK_BUS_TALKER_STOPPED, "it reset itself"},
        {"faults=stuck-clk:5", Operation::status, VESTRIK_BUS_LINE_STUCK, "CLK stays asserted"},
        {"faults=stuck-data:5", Operation::status, VESTRIK_BUS_LINE_STUCK, "DATA stays asserted"},
        // DATA pulled by the listener in the middle of a byte the host sends.
        {"faults=stuck-data:1", Operation::command, VESTRIK_BUS_LINE_STUCK, "DATA stays asserted"},
        {"faults=stuck-data:300", Operation::write, VESTRIK_BUS_LINE_STUCK, "DATA stays asserted"},
        {"faults=jitter:30,seed:2", Operation::read, VESTRIK_BUS_NO_ACKNOWLEDGE, "did not acknowledge"},
        {"faults=slow:50000", Operation::command, VESTRIK_BUS_TIMEOUT, "a very slow drive"},
        {"faults=slow:50000", Operation::write, VESTRIK_BUS_TIMEOUT, "a very slow drive"},
        {"faults=slow:50000", Operation::read, VESTRIK_BUS_TIMEOUT, "a very slow drive"},
        {"host-stalls=every:50,length:60,seed:1", Operation::read, VESTRIK_BUS_HOST_LATE, "host timing overrun"},
    };
    std::vector<std::string> texts;
    for (const Case &c : cases) {
        double seconds = 0;
        const auto [code, text] = reason(c, &seconds);
        EXPECT_EQ(code, c.code) << c.keys << ": " << text;
        // Nothing here is a busy drive: no fault keeps the caller waiting
        // for a hold-off's minutes.
        EXPECT_LT(seconds, 10.0) << c.keys;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.keys << ": " << text;
        EXPECT_EQ(code == VESTRIK_BUS_NO_DEVICE, std::string(c.keys) == "faults=absent") << c.keys;
        texts.push_back(text);
    }
    // Read once, the reason is gone.
    home_.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" +
                              vestrik::test::plugin_path("libvestrik-iec") + "\nlines=sim\nfaults=absent\n");
    cbm_handle handle{};
    ASSERT_EQ(cbm_driver_open_ex(&handle, "iec"), 0);
    EXPECT_NE(cbm_talk(handle, 8, 15), 0);
    char text[64];
    EXPECT_EQ(vestrik_bus_error(handle, text, sizeof text), VESTRIK_BUS_NO_DEVICE);
    EXPECT_EQ(vestrik_bus_error(handle, text, sizeof text), VESTRIK_BUS_OK);
    cbm_driver_close(handle);
}

} // namespace
