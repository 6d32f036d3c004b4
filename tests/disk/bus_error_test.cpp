// The drive-level operations carry why a bus call failed: the reason is
// cleared at the start of each operation and, when a bus step fails, comes
// back in the status beside the step that failed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder_fixture.h"
#include "vestrik.h"
#include "vestrik_disk.h"

namespace {

using vestrik::test::plugin_section;
using vestrik::test::Recorder;
using vestrik::test::TemporaryHome;

// A successful status line is 13 characters long, carriage return included; the scripts below hand
// that length to raw_read as its result.
const std::string ok_status = "00, OK,00,00\r";

class DiskBusError : public ::testing::Test {
protected:
    // Both recorders are configured side by side, so a test picks one by adapter name; "extended"
    // is also the default.
    void SetUp() override {
        home_.write_configuration("[plugins]\ndefault=extended\n" + plugin_section("extended", extended_.path()) +
                                  plugin_section("plain", plain_.path()));
    }
    // Asks for one of the recorder's own symbols to learn whether a driver is still bound. The
    // table test closes its driver at the end of each round, and a second close here would work on
    // a finished handle.
    void TearDown() override {
        if (cbm_get_plugin_function_address("recorder_control") != nullptr) {
            cbm_driver_close(handle_);
        }
    }
    // Binds the adapter and returns the recorder behind it; a name other than "plain" means the
    // extended one. The calls made by opening are dropped, so a test sees just those of its
    // operation. A failed open is an EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    const Recorder &open(const char *adapter) {
        EXPECT_EQ(cbm_driver_open_ex(&handle_, adapter), 0);
        const Recorder &recorder = std::string(adapter) == "plain" ? plain_ : extended_;
        recorder->clear_calls();
        return recorder;
    }

    TemporaryHome home_;
    // This one records a reason with a failure and is asked for it through bus_error; plain_
    // stands for a driver that has no reason to give.
    Recorder extended_{"recorder_extended"};
    Recorder plain_{"recorder_mandatory"};
    cbm_handle handle_ = nullptr;
};

TEST_F(DiskBusError, AReasonFromBeforeTheOperationIsNotItsOwn) {
    const Recorder &recorder = open("extended");
    // The direct cbm_listen fails and nobody asks why, so its reason is still pending when the
    // command starts.
    recorder->queue_failure("listen", 1, VESTRIK_BUS_TIMEOUT, "an earlier failure");
    ASSERT_NE(cbm_listen(handle_, 8, 15), 0);
    // Forgets the failed LISTEN, so that front() below is the first call of the command itself.
    recorder->clear_calls();
    recorder->queue_read(ok_status.data(), ok_status.size());
    vestrik_disk_status status{};
    EXPECT_EQ(vestrik_disk_command(handle_, 8, "I", 1, &status), VESTRIK_DISK_OK);
    EXPECT_EQ(status.bus_error, VESTRIK_BUS_OK);
    EXPECT_STREQ(status.bus_error_text, "");
    ASSERT_FALSE(recorder.calls().empty());
    // The question about the old reason has to come before the first bus step; asked later, it
    // could wipe out the reason of a step of this very operation.
    EXPECT_EQ(recorder.calls().front(), "bus_error(256)");
    // Read by the operation, the old reason is gone.
    EXPECT_EQ(vestrik_bus_error(handle_, nullptr, 0), VESTRIK_BUS_OK);
}

TEST_F(DiskBusError, AFailedStepCarriesItsReason) {
    // One row: script queues what the recorder will answer, operation runs once against it, and
    // the rest is expected. result is what the operation returns, while code is the status's own
    // number, -1 where the failed step left no drive status to report. The lambdas capture
    // nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char *name;
        const char *adapter;
        void (*script)(const Recorder &);
        int (*operation)(cbm_handle, vestrik_disk_status &);
        int result;
        int code;
        int bus_error;
        const char *bus_error_text;
    };
    const Case cases[] = {
        {"the command's LISTEN is late, the status comes", "extended",
         [](const Recorder &r) {
             // The drive's later "00, OK" must not turn the failed LISTEN into a success: the
             // result is NO_ANSWER and the code stays -1.
             r->queue_failure("listen", 1, VESTRIK_BUS_HOST_LATE, "the host was 90 us late");
             r->queue_read(ok_status.data(), ok_status.size());
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_command(h, 8, "I", 1, &s); },
         VESTRIK_DISK_NO_ANSWER, -1, VESTRIK_BUS_HOST_LATE, "the host was 90 us late"},
        {"nobody answers the command nor the status", "extended",
         [](const Recorder &r) {
             // With an empty text from the driver, the status carries the library's own wording
             // for the reason, "no device answered".
             r->queue_failure("listen", 1, VESTRIK_BUS_NO_DEVICE, "");
             // The status read fails as well, so the code becomes 99 and the result DRIVE_ERROR,
             // unlike the row above, where a status did arrive.
             r->set_result("talk", 1);
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_command(h, 8, "I", 1, &s); },
         VESTRIK_DISK_DRIVE_ERROR, 99, VESTRIK_BUS_NO_DEVICE, "no device answered"},
        {"the status read itself fails", "extended",
         [](const Recorder &r) {
             // Queued three times, so a status read that tries its TALK again meets the same
             // failure and the same reason.
             for (int i = 0; i < 3; ++i)
                 r->queue_failure("talk", 1, VESTRIK_BUS_NO_DEVICE, "nothing at 8");
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_status_read(h, 8, &s); }, 99, 99,
         VESTRIK_BUS_NO_DEVICE, "nothing at 8"},
        {"the talker stops in a file", "extended",
         [](const Recorder &r) {
             r->queue_read(ok_status.data(), ok_status.size()); // after the open
             // raw_read's results are taken in order. The status read after the open needs its 13
             // first; without this line the -1 below would hit that status and not the file's
             // data.
             r->queue_result("raw_read", static_cast<int>(ok_status.size()));
             r->queue_failure("raw_read", -1, VESTRIK_BUS_TALKER_STOPPED, "the drive stopped after byte 17");
             // The failing read has no bytes to go with its -1.
             r->queue_read("", 0);
         },
         [](cbm_handle h, vestrik_disk_status &s) {
             // Starts as null so that the free below gets a defined pointer even if the operation
             // fails before it sets one.
             unsigned char *data = nullptr;
             size_t size = 0;
             const int result = vestrik_disk_read_file(h, 8, "F", 1, VESTRIK_DISK_TYPE_PRG, &data, &size, nullptr,
                                                       nullptr, &s);
             vestrik_disk_free(data);
             return result;
         },
         VESTRIK_DISK_NO_ANSWER, -1, VESTRIK_BUS_TALKER_STOPPED, "the drive stopped after byte 17"},
        // The clean-up after the failed step (UNTALK, UNLISTEN to a drive
        // that stopped) fails too: the step's reason is the one carried.
        {"the drive stops in its status, the UNTALK finds nobody", "extended",
         [](const Recorder &r) {
             // The order in time matters: the read breaks first and the UNTALK after it, so a
             // status that took the latest reason would say "nobody at 8".
             r->queue_failure("raw_read", -1, VESTRIK_BUS_TALKER_STOPPED, "the drive stopped after byte 5");
             r->queue_failure("untalk", 1, VESTRIK_BUS_NO_DEVICE, "nobody at 8");
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_status_read(h, 8, &s); }, 99, 99,
         VESTRIK_BUS_TALKER_STOPPED, "the drive stopped after byte 5"},
        {"the command is cut short, the UNLISTEN finds nobody", "extended",
         [](const Recorder &r) {
             // raw_write returns a count, so the failure here is 0 of the command's 1 byte, not a
             // negative number.
             r->queue_failure("raw_write", 0, VESTRIK_BUS_NO_ACKNOWLEDGE, "the drive took no byte");
             r->queue_failure("unlisten", 1, VESTRIK_BUS_NO_DEVICE, "nobody at 8");
             r->queue_read(ok_status.data(), ok_status.size());
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_command(h, 8, "I", 1, &s); },
         VESTRIK_DISK_NO_ANSWER, -1, VESTRIK_BUS_NO_ACKNOWLEDGE, "the drive took no byte"},
        {"a sector's transfer breaks, the UNTALK finds nobody", "extended",
         [](const Recorder &r) {
             // The status reads after the buffer's open and after U1 work.
             for (int i = 0; i < 2; ++i) {
                 // Each round scripts one status read that goes well, its UNTALK included. Both
                 // queues must be used up by these two reads, so that the failures queued after
                 // the loop fall on the sector's transfer.
                 r->queue_read(ok_status.data(), ok_status.size());
                 r->queue_result("raw_read", static_cast<int>(ok_status.size()));
                 r->queue_result("untalk", 0);
             }
             r->queue_failure("raw_read", -1, VESTRIK_BUS_HOST_LATE, "the host was late at bit 6");
             r->queue_failure("untalk", 1, VESTRIK_BUS_NO_DEVICE, "nobody at 8");
         },
         [](cbm_handle h, vestrik_disk_status &s) {
             vestrik_disk_block_channel *block = nullptr;
             // A value of its own for a failed open, so that it cannot pass for the result of the
             // read under test.
             if (vestrik_disk_block_open(h, 8, 2, &block, &s) != VESTRIK_DISK_OK)
                 return -100;
             unsigned char sector[VESTRIK_DISK_BLOCK_SIZE];
             const int result = vestrik_disk_block_read(block, 18, 0, sector, nullptr, &s);
             // The result is already kept and the close is not given the status, so closing cannot
             // replace the reason under test.
             vestrik_disk_block_close(block);
             return result;
         },
         VESTRIK_DISK_NO_ANSWER, -1, VESTRIK_BUS_HOST_LATE, "the host was late at bit 6"},
        // The drive's answer after a step the bus broke is its own, and the
        // step's reason stands beside it: a drive that got half a name says
        // 62, which is no missing file.
        {"the name is cut short, the drive answers 62", "extended",
         [](const Recorder &r) {
             // None of the four bytes of the name gets through. As the drive then reports an error
             // of its own, the result is DRIVE_ERROR with 62; after an "00, OK" the same broken
             // step gives NO_ANSWER.
             r->queue_failure("raw_write", 0, VESTRIK_BUS_TIMEOUT, "a slow drive");
             const std::string not_found = "62, FILE NOT FOUND,00,00\r";
             r->queue_read(not_found.data(), not_found.size());
         },
         [](cbm_handle h, vestrik_disk_status &s) {
             unsigned char *data = nullptr;
             size_t size = 0;
             const int result = vestrik_disk_read_file(h, 8, "FILE", 4, VESTRIK_DISK_TYPE_PRG, &data, &size,
                                                       nullptr, nullptr, &s);
             vestrik_disk_free(data);
             return result;
         },
         VESTRIK_DISK_DRIVE_ERROR, 62, VESTRIK_BUS_TIMEOUT, "a slow drive"},
        {"a driver that cannot say why", "plain",
         [](const Recorder &r) {
             // A bare result without a reason: the failure is still reported, as
             // VESTRIK_BUS_UNKNOWN with the library's text for it.
             r->queue_result("listen", 1);
             r->queue_read(ok_status.data(), ok_status.size());
         },
         [](cbm_handle h, vestrik_disk_status &s) { return vestrik_disk_command(h, 8, "I", 1, &s); },
         VESTRIK_DISK_NO_ANSWER, -1, VESTRIK_BUS_UNKNOWN, vestrik_bus_error_text(VESTRIK_BUS_UNKNOWN)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Recorder &recorder = open(c.adapter);
        // Scripted after the open, so that opening the driver cannot use up any of the queued
        // answers.
        c.script(recorder);
        vestrik_disk_status status{};
        EXPECT_EQ(c.operation(handle_, status), c.result);
        EXPECT_EQ(status.code, c.code) << status.text;
        EXPECT_EQ(status.bus_error, c.bus_error);
        EXPECT_STREQ(status.bus_error_text, c.bus_error_text);
        cbm_driver_close(handle_);
        // The extended recorder serves many rows; answers left over from one must not reach the
        // next.
        recorder->reset();
    }
}

// The counterpart of the row where the name is cut short: the same 62, but each bus step worked,
// so the status must say VESTRIK_BUS_OK.
TEST_F(DiskBusError, TheDrivesOwnRefusalIsNoBusError) {
    const Recorder &recorder = open("extended");
    const std::string refused = "62, FILE NOT FOUND,00,00\r";
    recorder->queue_read(refused.data(), refused.size());
    vestrik_disk_status status{};
    unsigned char *data = nullptr;
    size_t size = 0;
    EXPECT_EQ(vestrik_disk_read_file(handle_, 8, "F", 1, VESTRIK_DISK_TYPE_PRG, &data, &size, nullptr, nullptr,
                                     &status),
              VESTRIK_DISK_DRIVE_ERROR);
    vestrik_disk_free(data);
    EXPECT_EQ(status.code, 62);
    EXPECT_EQ(status.bus_error, VESTRIK_BUS_OK);
}

} // namespace
