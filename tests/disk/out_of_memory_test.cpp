// Every drive-level operation with the Nth allocation failing, for every N:
// each gives its own result or VESTRIK_DISK_NO_MEMORY, nothing escapes,
// nothing leaks (the suite also runs under LeakSanitizer), and every block
// the operations take comes from the library's one allocation function
// (none from operator new, which no injected failure would reach).
//
// The drive is a scripted fake bound straight into the library's slot
// table, so that nothing but the library allocates during a call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>

#include "counted_new.h"
#include "plugin/plugin_information.h"
#include "support/allocation.h"
#include "vestrik.h"
#include "vestrik_disk.h"

namespace {

namespace support = vestrik::support;
using vestrik::plugin::bound_plugin;
using vestrik::plugin::Slot;

} // namespace

namespace {

// What the fake drive sends: one chunk per raw_read, in order; an empty
// queue reads as nothing.
struct Drive {
    std::deque<std::string> reads;
    bool eoi = false;
} drive;

int raw_write(cbm_handle, const void *, size_t length) { return static_cast<int>(length); }
int raw_read(cbm_handle, void *buffer, size_t length) {
    if (drive.reads.empty()) {
        drive.eoi = true;
        return 0;
    }
    // Copied straight from the queue: the fake itself takes no memory.
    const std::string &chunk = drive.reads.front();
    const size_t count = std::min(chunk.size(), length);
    std::memcpy(buffer, chunk.data(), count);
    drive.reads.pop_front();
    drive.eoi = drive.reads.empty();
    return static_cast<int>(count);
}
int ok_device(cbm_handle, unsigned char, unsigned char) { return 0; }
int ok_open(cbm_handle, unsigned char, unsigned char, const void *, size_t) { return 0; }
int ok(cbm_handle) { return 0; }
int get_eoi(cbm_handle) { return drive.eoi ? 1 : 0; }
int setrelease(cbm_handle, int, int) { return 0; }
int wait(cbm_handle, int, int) { return 0; }

template <typename Function> void bind(Slot slot, Function function) {
    bound_plugin.slots[static_cast<std::size_t>(slot)] = reinterpret_cast<vestrik::plugin::EntryPoint>(function);
}

class DiskOutOfMemory : public ::testing::Test {
protected:
    void SetUp() override {
        static char marker;
        bound_plugin = {};
        bound_plugin.library = &marker;
        bind(Slot::raw_write, raw_write);
        bind(Slot::raw_read, raw_read);
        bind(Slot::open, ok_open);
        bind(Slot::close, ok_device);
        bind(Slot::listen, ok_device);
        bind(Slot::talk, ok_device);
        bind(Slot::unlisten, ok);
        bind(Slot::untalk, ok);
        bind(Slot::get_eoi, get_eoi);
        bind(Slot::clear_eoi, ok);
        bind(Slot::reset, ok);
        bind(Slot::iec_poll, ok);
        bind(Slot::iec_setrelease, setrelease);
        bind(Slot::iec_wait, wait);
    }
    void TearDown() override {
        support::fail_allocation(-1);
        bound_plugin = {};
    }
};

const std::string ok_status = "00, OK,00,00\r";
// Long enough that its texts do not fit in a string's own room.
const std::string long_status = "73,CBM DOS V2.6 1541 WITH A LONG TEXT,00,00\r";

// A listing of one file, as the drive sends "$".
std::string listing() {
    std::string text = {0x01, 0x04};
    const auto line = [&](int number, const std::string &body) {
        text += std::string{0x01, 0x01};
        text += static_cast<char>(number & 0xff);
        text += static_cast<char>(number >> 8);
        text += body;
        text += '\0';
    };
    line(0, "\x12\"TEST DISK       \" AB 2A");
    line(3, "   \"FILE\"             PRG");
    line(660, "BLOCKS FREE.");
    text += std::string(2, '\0');
    return text;
}

struct Operation {
    const char *name;
    std::function<void()> script; // what the drive sends, made before each attempt
    std::function<int()> run;      // the operation's result
    int success;
};

// Sweeps every allocation the operation makes (alone, then with all after
// it failing): each attempt ends with the operation's success result or
// NO_MEMORY. Returns how many allocations an untouched run makes.
long sweep(const Operation &operation) {
    drive = {};
    operation.script();
    support::fail_allocation(-1);
    {
        const vestrik::test::CountedNew news;
        EXPECT_EQ(operation.run(), operation.success) << operation.name;
        EXPECT_EQ(news.count(), 0) << operation.name << " allocated outside the library's allocation function";
    }
    support::fail_allocation(1L << 40);
    drive = {};
    operation.script();
    operation.run();
    const long made = support::allocations_made();
    for (const bool persistent : {false, true}) {
        for (long nth = 0; nth < made; ++nth) {
            drive = {};
            operation.script();
            support::fail_allocation(nth, persistent);
            const int result = operation.run();
            support::fail_allocation(-1);
            EXPECT_TRUE(result == operation.success || result == VESTRIK_DISK_NO_MEMORY)
                << operation.name << ": allocation " << nth << (persistent ? " and later" : "") << " gave " << result;
        }
    }
    return made;
}

TEST_F(DiskOutOfMemory, EveryOperationGivesItsResultOrNoMemory) {
    const std::string data(600, 'x');
    const std::string text = listing();
    const Operation operations[] = {
        {"status", [] { drive.reads = {long_status}; },
         [] {
             vestrik_disk_status status{};
             return vestrik_disk_status_read(nullptr, 8, &status) == 73 ? 0 : VESTRIK_DISK_NO_MEMORY;
         },
         0},
        {"command", [] { drive.reads = {long_status}; },
         [] {
             vestrik_disk_status status{};
             return vestrik_disk_command(nullptr, 8, "I0", 2, &status);
         },
         VESTRIK_DISK_OK},
        {"read a file",
         [&] { drive.reads = {ok_status, data.substr(0, 256), data.substr(256, 256), data.substr(512), ok_status}; },
         [] {
             unsigned char *bytes = nullptr;
             size_t size = 0;
             vestrik_disk_status status{};
             const int result = vestrik_disk_read_file(nullptr, 8, "FILE", 4, VESTRIK_DISK_TYPE_PRG, &bytes, &size,
                                                       nullptr, nullptr, &status);
             vestrik_disk_free(bytes);
             return result;
         },
         VESTRIK_DISK_OK},
        {"write a file", [] { drive.reads = {ok_status, ok_status}; },
         [&] {
             vestrik_disk_status status{};
             return vestrik_disk_write_file(nullptr, 8, "A LONGER NAME", 13, VESTRIK_DISK_TYPE_SEQ, data.data(), data.size(),
                                            nullptr, nullptr, &status);
         },
         VESTRIK_DISK_OK},
        {"read the directory", [] { drive.reads = {ok_status, listing(), ok_status}; },
         [] {
             vestrik_disk_directory *directory = nullptr;
             const int result = vestrik_disk_directory_read(nullptr, 8, &directory, nullptr);
             if (result == VESTRIK_DISK_OK && vestrik_disk_directory_count(directory) != 1) {
                 ADD_FAILURE() << "the listing lost its entry";
             }
             vestrik_disk_directory_free(directory);
             return result;
         },
         VESTRIK_DISK_OK},
        {"parse a listing", [] {},
         [&] {
             vestrik_disk_directory *directory = vestrik_disk_directory_parse(text.data(), text.size());
             const int result = directory != nullptr ? VESTRIK_DISK_OK : VESTRIK_DISK_NO_MEMORY;
             vestrik_disk_directory_free(directory);
             return result;
         },
         VESTRIK_DISK_OK},
        {"sectors", [] { drive.reads = {ok_status, ok_status, std::string(256, 's'), ok_status, ok_status}; },
         [] {
             vestrik_disk_block_channel *block = nullptr;
             vestrik_disk_status status{};
             int result = vestrik_disk_block_open(nullptr, 8, 2, &block, &status);
             unsigned char sector[256] = {};
             if (result == VESTRIK_DISK_OK) {
                 result = vestrik_disk_block_read(block, 18, 0, sector, nullptr, &status);
             }
             if (result == VESTRIK_DISK_OK) {
                 result = vestrik_disk_block_write(block, 18, 1, sector, &status);
             }
             vestrik_disk_block_close(block);
             return result;
         },
         VESTRIK_DISK_OK},
    };
    for (const Operation &operation : operations) {
        SCOPED_TRACE(operation.name);
        // Every operation allocates here (long texts, the data it moves).
        EXPECT_GT(sweep(operation), 0) << "no allocation to fail";
    }
}

} // namespace
