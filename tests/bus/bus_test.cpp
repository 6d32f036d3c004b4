// Every bus primitive through a real plugin: the entry point each reaches,
// its arguments, its result, and the fallback when the entry point is absent
// or no plugin is bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "bound_recorder.h"
#include "vestrik.h"

namespace {

using vestrik::test::BoundRecorder;
using vestrik::test::Calls;

// Shared by the track and tape calls. The track write records quote its first bytes, so a length
// of 2 shows as "xy" and 3 as "xyz", while the other records show just the word buffer.
unsigned char track[4] = {'x', 'y', 'z', 'w'};
// The two values differ so that a record such as (buffer,4,*5,*9) shows that the status and count
// pointers arrived in the right order.
int tape_status = 5;
int tape_count = 9;

// One bus function: how to call it, the entry point it should reach with the
// record that call leaves, its result when the plugin answers `answer`, and
// its result while no plugin is bound (void functions report 0).
struct Primitive {
    // Also the key under which an answer is queued and by which the fallback test finds the row.
    const char *entry;
    std::function<int(cbm_handle)> call;
    const char *record;
    int answer;
    int result;
    int unbound;
};

// Calls to void functions use the comma operator to yield 0, and their rows still queue a nonzero
// answer that must not leak into the result. Reads that return a byte cannot express -1, so their
// unbound value is 255. Many answers differ from row to row, and some are negative, to show that
// the value passes through without being mapped to a plain success or failure.
const std::vector<Primitive> &primitives() {
    static const std::vector<Primitive> table = {
        {"lock", [](cbm_handle h) { return cbm_lock(h), 0; }, "lock()", 3, 0, 0},
        {"unlock", [](cbm_handle h) { return cbm_unlock(h), 0; }, "unlock()", 3, 0, 0},
        {"raw_write", [](cbm_handle h) { return cbm_raw_write(h, "A\"\x01", 3); },
         "raw_write(\"A\\\"\\x01\",3)", 2, 2, -1},
        {"raw_read",
         [](cbm_handle h) {
             // A zero-length array is not valid C++, and the count of 0 asks for no bytes to be
             // stored in this one.
             char buffer[1];
             return cbm_raw_read(h, buffer, 0);
         },
         "raw_read(0)", -3, -3, -1},
        {"listen", [](cbm_handle h) { return cbm_listen(h, 8, 15); }, "listen(8,15)", 2, 2, -1},
        {"talk", [](cbm_handle h) { return cbm_talk(h, 9, 0); }, "talk(9,0)", 1, 1, -1},
        {"unlisten", [](cbm_handle h) { return cbm_unlisten(h); }, "unlisten()", 4, 4, -1},
        {"untalk", [](cbm_handle h) { return cbm_untalk(h); }, "untalk()", 5, 5, -1},
        {"close", [](cbm_handle h) { return cbm_close(h, 8, 2); }, "close(8,2)", 6, 6, -1},
        {"get_eoi", [](cbm_handle h) { return cbm_get_eoi(h); }, "get_eoi()", 1, 1, -1},
        {"clear_eoi", [](cbm_handle h) { return cbm_clear_eoi(h); }, "clear_eoi()", 7, 7, -1},
        {"reset", [](cbm_handle h) { return cbm_reset(h); }, "reset()", 8, 8, -1},
        {"pp_read", [](cbm_handle h) { return int{cbm_pp_read(h)}; }, "pp_read()", 0x5A, 0x5A, 255},
        {"pp_write", [](cbm_handle h) { return cbm_pp_write(h, 17), 0; }, "pp_write(17)", 1, 0, 0},
        {"iec_poll", [](cbm_handle h) { return cbm_iec_poll(h); }, "iec_poll()", 5, 5, -1},
        {"iec_set", [](cbm_handle h) { return cbm_iec_set(h, 4); }, "iec_set(4)", 9, 9, -1},
        {"iec_release", [](cbm_handle h) { return cbm_iec_release(h, 2); }, "iec_release(2)", 10,
         10, -1},
        {"iec_setrelease", [](cbm_handle h) { return cbm_iec_setrelease(h, 1, 6); },
         "iec_setrelease(1,6)", 11, 11, -1},
        {"iec_wait", [](cbm_handle h) { return cbm_iec_wait(h, 4, -1); }, "iec_wait(4,-1)", 12, 12,
         -1},
        {"parallel_burst_read", [](cbm_handle h) { return int{cbm_parallel_burst_read(h)}; },
         "parallel_burst_read()", 200, 200, 255},
        {"parallel_burst_write", [](cbm_handle h) { return cbm_parallel_burst_write(h, 0), 0; },
         "parallel_burst_write(0)", 1, 0, 0},
        {"parallel_burst_read_track",
         [](cbm_handle h) { return cbm_parallel_burst_read_track(h, track, 4); },
         "parallel_burst_read_track(buffer,4)", 13, 13, -1},
        {"parallel_burst_write_track",
         [](cbm_handle h) { return cbm_parallel_burst_write_track(h, track, 2); },
         "parallel_burst_write_track(\"xy\",2)", -14, -14, -1},
        {"srq_burst_read", [](cbm_handle h) { return int{cbm_srq_burst_read(h)}; },
         "srq_burst_read()", 255, 255, 255},
        {"srq_burst_write", [](cbm_handle h) { return cbm_srq_burst_write(h, 128), 0; },
         "srq_burst_write(128)", 1, 0, 0},
        {"srq_burst_read_track", [](cbm_handle h) { return cbm_srq_burst_read_track(h, track, 1); },
         "srq_burst_read_track(buffer,1)", 15, 15, -1},
        {"srq_burst_write_track",
         [](cbm_handle h) { return cbm_srq_burst_write_track(h, track, 3); },
         "srq_burst_write_track(\"xyz\",3)", 16, 16, -1},
        {"tap_prepare_capture",
         [](cbm_handle h) { return cbm_tap_prepare_capture(h, &tape_status); },
         "tap_prepare_capture(*5)", 17, 17, -1},
        {"tap_prepare_write", [](cbm_handle h) { return cbm_tap_prepare_write(h, &tape_status); },
         "tap_prepare_write(*5)", 18, 18, -1},
        {"tap_get_sense", [](cbm_handle h) { return cbm_tap_get_sense(h, nullptr); },
         "tap_get_sense(NULL)", 19, 19, -1},
        {"tap_wait_for_stop_sense",
         [](cbm_handle h) { return cbm_tap_wait_for_stop_sense(h, &tape_status); },
         "tap_wait_for_stop_sense(*5)", 20, 20, -1},
        {"tap_wait_for_play_sense",
         [](cbm_handle h) { return cbm_tap_wait_for_play_sense(h, &tape_status); },
         "tap_wait_for_play_sense(*5)", 21, 21, -1},
        {"tap_motor_on", [](cbm_handle h) { return cbm_tap_motor_on(h, &tape_status); },
         "tap_motor_on(*5)", 22, 22, -1},
        {"tap_motor_off", [](cbm_handle h) { return cbm_tap_motor_off(h, &tape_status); },
         "tap_motor_off(*5)", 23, 23, -1},
        {"tap_start_capture",
         [](cbm_handle h) { return cbm_tap_start_capture(h, track, 4, &tape_status, &tape_count); },
         "tap_start_capture(buffer,4,*5,*9)", 24, 24, -1},
        {"tap_start_write",
         [](cbm_handle h) { return cbm_tap_start_write(h, track, 3, &tape_status, &tape_count); },
         "tap_start_write(buffer,3,*5,*9)", 25, 25, -1},
        {"tap_get_ver", [](cbm_handle h) { return cbm_tap_get_ver(h, &tape_count); },
         "tap_get_ver(*9)", 26, 26, -1},
        {"tap_download_config",
         [](cbm_handle h) { return cbm_tap_download_config(h, nullptr, 0, nullptr, nullptr); },
         "tap_download_config(NULL,0,NULL,NULL)", 27, 27, -1},
        {"tap_upload_config",
         [](cbm_handle h) { return cbm_tap_upload_config(h, track, 2, &tape_status, nullptr); },
         "tap_upload_config(buffer,2,*5,NULL)", -28, -28, -1},
        {"tap_break", [](cbm_handle h) { return cbm_tap_break(h); }, "tap_break()", 29, 29, -1},
    };
    return table;
}

TEST(BusForwarding, EachPrimitiveReachesItsEntryPointWithArgumentsAndResultUnchanged) {
    BoundRecorder bound{"recorder_full"};
    ASSERT_EQ(bound.opened(), 0);
    for (const Primitive &p : primitives()) {
        SCOPED_TRACE(p.entry);
        // The answer has to be queued before the call, since the entry point hands it back during
        // that call. Taking the calls empties the record, so each row is compared with exactly one
        // call, and an extra one fails under the name in the trace.
        bound.recorder()->queue_result(p.entry, p.answer);
        EXPECT_EQ(p.call(bound.handle()), p.result);
        EXPECT_EQ(bound.recorder().take_calls(), Calls{p.record});
    }
}

// The same primitives against a plugin with only the required entry points.
TEST(BusFallbacks, MissingOptionalEntryPointsGiveFixedValuesWithoutACall) {
    BoundRecorder bound{"recorder_mandatory"};
    ASSERT_EQ(bound.opened(), 0);
    // pp_read gives 255, but the burst byte reads give 0 here and 255 when no plugin is bound, so
    // the two situations differ. Track and tape calls give -1. iec_set(4) and iec_release(2) are
    // the rows that still reach the plugin, as iec_setrelease(4,0) and iec_setrelease(0,2): the
    // line mask goes into one argument and the other stays 0.
    const struct {
        const char *entry;
        int result;
        Calls record;
    } fallbacks[] = {
        {"lock", 0, {}},
        {"unlock", 0, {}},
        {"pp_read", 255, {}},
        {"pp_write", 0, {}},
        {"iec_set", 0, {"iec_setrelease(4,0)"}},
        {"iec_release", 0, {"iec_setrelease(0,2)"}},
        {"parallel_burst_read", 0, {}},
        {"parallel_burst_write", 0, {}},
        {"parallel_burst_read_track", -1, {}},
        {"parallel_burst_write_track", -1, {}},
        {"srq_burst_read", 0, {}},
        {"srq_burst_write", 0, {}},
        {"srq_burst_read_track", -1, {}},
        {"srq_burst_write_track", -1, {}},
        {"tap_prepare_capture", -1, {}},
        {"tap_prepare_write", -1, {}},
        {"tap_get_sense", -1, {}},
        {"tap_wait_for_stop_sense", -1, {}},
        {"tap_wait_for_play_sense", -1, {}},
        {"tap_motor_on", -1, {}},
        {"tap_motor_off", -1, {}},
        {"tap_start_capture", -1, {}},
        {"tap_start_write", -1, {}},
        {"tap_get_ver", -1, {}},
        {"tap_download_config", -1, {}},
        {"tap_upload_config", -1, {}},
        {"tap_break", -1, {}},
    };
    for (const auto &f : fallbacks) {
        SCOPED_TRACE(f.entry);
        // Calls and arguments come from the shared table; just the expected outcome is local.
        // Comparing against a std::string compares text, where two const char pointers would
        // compare addresses.
        const auto p =
            std::find_if(primitives().begin(), primitives().end(),
                         [&](const Primitive &q) { return q.entry == std::string(f.entry); });
        // An entry name missing from the table must stop here, because the next line dereferences
        // p.
        ASSERT_NE(p, primitives().end());
        EXPECT_EQ(p->call(bound.handle()), f.result);
        EXPECT_EQ(bound.recorder().take_calls(), f.record);
    }
    // The line fallbacks hand on the combined entry point's result.
    bound.recorder()->queue_result("iec_setrelease", 6);
    EXPECT_EQ(cbm_iec_set(bound.handle(), 1), 6);
}

TEST(BusFallbacks, WithoutABoundPluginEveryPrimitiveFailsWithoutACall) {
    BoundRecorder bound{"recorder_full"};
    ASSERT_EQ(bound.opened(), 0);
    // The handle's value is kept past the close, so each call below passes a handle that no longer
    // has a plugin behind it. Closing also clears the record, which lets the final check cover the
    // whole loop.
    const cbm_handle stale = bound.handle();
    bound.close();
    for (const Primitive &p : primitives()) {
        SCOPED_TRACE(p.entry);
        EXPECT_EQ(p.call(stale), p.unbound);
    }
    // These functions have no row in the table, being built on other entry points or, like
    // cbm_iec_dbg_read, reaching none, so their unbound result is checked here.
    unsigned char buffer[2] = {};
    EXPECT_EQ(cbm_iec_get(stale, 1), -1);
    EXPECT_EQ(cbm_parallel_burst_read_n(stale, buffer, 2), -1);
    EXPECT_EQ(cbm_srq_burst_write_n(stale, buffer, 2), -1);
    EXPECT_EQ(cbm_iec_dbg_read(stale), -1);
    EXPECT_TRUE(bound.recorder().calls().empty());
}

TEST(IecGet, TestsTheMaskAgainstOnePoll) {
    BoundRecorder bound{"recorder_mandatory"};
    ASSERT_EQ(bound.opened(), 0);
    const struct {
        int lines;
        int mask;
        int result;
    } cases[] = {{5, 4, 1}, {5, 2, 0}, {5, 0, 0}, {0, -1, 0}, {INT_MIN, INT_MIN, 1}, {-1, 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " & " + std::to_string(c.mask));
        bound.recorder()->queue_result("iec_poll", c.lines);
        EXPECT_EQ(cbm_iec_get(bound.handle(), c.mask), c.result);
        // One recorded poll per call also holds for mask 0, where the answer is known without
        // asking.
        EXPECT_EQ(bound.recorder().take_calls(), Calls{"iec_poll()"});
    }
}

TEST(BlockTransfers, ReadOneByteAtATimeInOrder) {
    BoundRecorder bound{"recorder_full"};
    ASSERT_EQ(bound.opened(), 0);
    for (const char *entry : {"parallel_burst_read", "srq_burst_read"}) {
        SCOPED_TRACE(entry);
        const auto read_n = std::string(entry) == "srq_burst_read" ? cbm_srq_burst_read_n
                                                                   : cbm_parallel_burst_read_n;
        // 0x108 is wider than a byte; the buffer must receive its low eight bits, 0x108 & 0xFF =
        // 8.
        for (int byte : {7, 0x108, 9}) {
            bound.recorder()->queue_result(entry, byte);
        }
        // The fourth byte is a guard: a read of 3 must leave its 0xEE alone.
        unsigned char buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(read_n(bound.handle(), buffer, 3), 3);
        EXPECT_EQ(std::vector<int>(buffer, buffer + 4), (std::vector<int>{7, 8, 9, 0xEE}));
        const std::string call = std::string(entry) + "()";
        EXPECT_EQ(bound.recorder().take_calls(), (Calls{call, call, call}));

        // A length of 0 succeeds with 0 and a null buffer fails with -1, and in both cases the
        // plugin is left alone.
        EXPECT_EQ(read_n(bound.handle(), buffer, 0), 0);
        EXPECT_EQ(read_n(bound.handle(), nullptr, 2), -1);
        EXPECT_TRUE(bound.recorder().take_calls().empty());
    }
}

TEST(BlockTransfers, WriteOneByteAtATimeInOrder) {
    BoundRecorder bound{"recorder_full"};
    ASSERT_EQ(bound.opened(), 0);
    const unsigned char bytes[] = {1, 2, 3};
    EXPECT_EQ(cbm_srq_burst_write_n(bound.handle(), bytes, 3), 3);
    EXPECT_EQ(bound.recorder().take_calls(),
              (Calls{"srq_burst_write(1)", "srq_burst_write(2)", "srq_burst_write(3)"}));
    // Starting at bytes + 1 shows that the pointer given is the start of the data: 2 and 3 go out,
    // and the result is the count 2.
    EXPECT_EQ(cbm_parallel_burst_write_n(bound.handle(), bytes + 1, 2), 2);
    EXPECT_EQ(bound.recorder().take_calls(),
              (Calls{"parallel_burst_write(2)", "parallel_burst_write(3)"}));
    EXPECT_EQ(cbm_parallel_burst_write_n(bound.handle(), bytes, 0), 0);
    EXPECT_EQ(cbm_parallel_burst_write_n(bound.handle(), nullptr, 1), -1);
    EXPECT_TRUE(bound.recorder().take_calls().empty());
}

// A single read without its entry point gives 0, so a block read that merely looped over it would
// report three zero bytes as received. The block functions have to notice the absent entry point
// and fail with -1, leaving the plugin uncalled.
TEST(BlockTransfers, WithoutTheSingleByteEntryPointFailWithoutACall) {
    BoundRecorder bound{"recorder_mandatory"};
    ASSERT_EQ(bound.opened(), 0);
    unsigned char buffer[3] = {};
    EXPECT_EQ(cbm_parallel_burst_read_n(bound.handle(), buffer, 3), -1);
    EXPECT_EQ(cbm_parallel_burst_write_n(bound.handle(), buffer, 3), -1);
    EXPECT_EQ(cbm_srq_burst_read_n(bound.handle(), buffer, 3), -1);
    EXPECT_EQ(cbm_srq_burst_write_n(bound.handle(), buffer, 3), -1);
    EXPECT_TRUE(bound.recorder().calls().empty());
}

// Length 0 takes precedence over the missing entry point: the same functions that fail with -1 for
// three bytes return 0 when there is nothing to move.
TEST(BlockTransfers, WithoutTheSingleByteEntryPointMoveNothingForLengthZero) {
    BoundRecorder bound{"recorder_mandatory"};
    ASSERT_EQ(bound.opened(), 0);
    unsigned char buffer[1] = {};
    EXPECT_EQ(cbm_parallel_burst_read_n(bound.handle(), buffer, 0), 0);
    EXPECT_EQ(cbm_parallel_burst_write_n(bound.handle(), buffer, 0), 0);
    EXPECT_EQ(cbm_srq_burst_read_n(bound.handle(), buffer, 0), 0);
    EXPECT_EQ(cbm_srq_burst_write_n(bound.handle(), buffer, 0), 0);
    EXPECT_TRUE(bound.recorder().calls().empty());
}

// Even the fuller plugin gets no call from these three functions, so their -1 does not depend on
// which entry points the plugin offers.
TEST(UnboundSlots, VariableTrackReadAndDebugLinesAlwaysFail) {
    for (const char *variant : {"recorder_full", "recorder_mandatory"}) {
        SCOPED_TRACE(variant);
        BoundRecorder bound{variant};
        ASSERT_EQ(bound.opened(), 0);
        unsigned char buffer[8] = {};
        EXPECT_EQ(cbm_parallel_burst_read_track_var(bound.handle(), buffer, 8), -1);
        EXPECT_EQ(cbm_iec_dbg_read(bound.handle()), -1);
        EXPECT_EQ(cbm_iec_dbg_write(bound.handle(), 1), -1);
        EXPECT_TRUE(bound.recorder().calls().empty());
    }
}

} // namespace
