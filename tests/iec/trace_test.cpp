// The VCD trace decoded by sigrok's Commodore-bus decoder (written
// elsewhere, an independent reading of the wires): exactly the frames and
// bytes the engine meant to send and receive, EOI where it belongs.
#include "sigrok_decoder.h"
#include "sim_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace iec_test {
namespace {

namespace fs = std::filesystem;

// Bytes sent under ATN and data bytes share this form, told apart only by their place in the
// sequence. The defaulted comparison makes a missing, extra or moved byte fail, and a misplaced
// EOI too.
struct Decoded {
    uint8_t byte;
    bool eoi;
    bool operator==(const Decoded &) const = default;
};

// Lets a failed comparison print readable bytes: a carriage return with EOI shows as 0D+.
std::ostream &operator<<(std::ostream &out, const Decoded &d) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%s", d.byte, d.eoi ? "+" : "");
    return out << text;
}

// Bytes and EOI marks as the decoder reads the trace.
std::vector<Decoded> decode(const fs::path &trace) {
    std::vector<Decoded> out;
    for (const std::string &item : sigrok_items(trace, "items:eoi")) {
        // EOI comes as an item of its own and marks the byte before it: "45" then "EOI" gives one
        // entry, 45+. Items that are neither EOI nor two characters long are passed over.
        if (item == "EOI") {
            if (!out.empty())
                out.back().eoi = true;
        } else if (item.size() == 2) {
            out.push_back({static_cast<uint8_t>(std::stoul(item, nullptr, 16)), false});
        }
    }
    return out;
}

class TraceDecoded : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves dir_ empty, and TearDown still runs.
        if (!have_sigrok())
            GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps.sh installs it)";
        std::string templ = (fs::temp_directory_path() / "iec-trace-XXXXXX").string();
        // mkdtemp fills in the X's inside templ itself, so the path is taken from templ after the
        // call.
        dir_ = ::mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
        // A disk with a file on it, made without a trace.
        SimBus setup(Keys{{"image", (dir_ / "disk.d64").string()}});
        setup.command("N:TRACED,TR");
        setup.write_file("HELLO,S,W", bytes_of("HI THERE"));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // Every bus made from these keys writes the same trace path, so a test has to decode or copy a
    // trace before it starts the next bus.
    Keys keys() const { return {{"image", (dir_ / "disk.d64").string()}, {"trace", trace().string()}}; }
    fs::path trace() const { return dir_ / "trace.vcd"; }

    static void add(std::vector<Decoded> &to, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            to.push_back({b, false});
    }
    // Data bytes, EOI on the last.
    static void add_stream(std::vector<Decoded> &to, const Bytes &bytes) {
        // Only the last index gets EOI; an empty stream adds nothing, so no EOI either.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            to.push_back({bytes[i], i + 1 == bytes.size()});
    }

    fs::path dir_;
};

TEST_F(TraceDecoded, StatusRead) {
    std::vector<Decoded> expected;
    {
        // The inner block ends the bus before the trace is decoded, so the file is no longer being
        // written.
        SimBus bus(keys());
        const Bytes status = bytes_of(bus.status());
        ASSERT_EQ(text_of(status), "73,CBM DOS V2.6 1541,00,00\r");
        // 0x48 is TALK to device 8 and 0x6F selects channel 15; the 0x5F after the data is UNTALK.
        add(expected, {0x48, 0x6F});
        add_stream(expected, status);
        add(expected, {0x5F});
    }
    EXPECT_EQ(decode(trace()), expected);
}

TEST_F(TraceDecoded, DirectoryListing) {
    std::vector<Decoded> expected;
    {
        SimBus bus(keys());
        const Bytes listing = bus.read_file("$");
        // The expected bytes come from this same read, so a length check keeps a cut-short listing
        // from passing just because the trace is equally short.
        ASSERT_GT(listing.size(), 32u);
        // LISTEN 8 and OPEN on channel 0, then the name, whose single byte carries EOI. UNLISTEN
        // (0x3F) comes before the drive is told to talk, and 0xE0 closes the channel at the end.
        add(expected, {0x28, 0xF0});
        add_stream(expected, bytes_of("$"));
        add(expected, {0x3F, 0x48, 0x60});
        add_stream(expected, listing);
        add(expected, {0x5F, 0x28, 0xE0, 0x3F});
    }
    EXPECT_EQ(decode(trace()), expected);
}

TEST_F(TraceDecoded, FileWrite) {
    std::vector<Decoded> expected;
    const Bytes data = bytes_of("WRITTEN ON THE WIRES\r");
    {
        SimBus bus(keys());
        ASSERT_EQ(bus.write_file("NEW,S,W", data), 0);
        // The same pattern on channel 1: 0xF1 opens, 0x61 carries the data, 0xE1 closes. Name and
        // data are separate streams, each with its own EOI.
        add(expected, {0x28, 0xF1});
        add_stream(expected, bytes_of("NEW,S,W"));
        add(expected, {0x3F, 0x28, 0x61});
        add_stream(expected, data);
        add(expected, {0x3F, 0x28, 0xE1, 0x3F});
    }
    EXPECT_EQ(decode(trace()), expected);
}

TEST_F(TraceDecoded, TurnaroundToAnEmptyStream) {
    // A channel that was never opened: the drive answers the turnaround,
    // then has nothing to send. Only the frames are on the wires.
    std::vector<Decoded> expected;
    {
        SimBus bus(keys());
        ASSERT_EQ(bus.engine().talk(8, 5), 0);
        uint8_t byte = 0;
        // Zero bytes with EOI set is how the engine reports an empty stream, not an error.
        EXPECT_EQ(bus.engine().read(&byte, 1), 0);
        EXPECT_TRUE(bus.engine().eoi());
        EXPECT_EQ(bus.engine().untalk(), 0);
        add(expected, {0x48, 0x65, 0x5F});
    }
    EXPECT_EQ(decode(trace()), expected);
}

// With JiffyDOS the data bytes are not the decoder's protocol, but every
// byte under ATN still is: the same commands decode, in the same order, as
// with the standard protocol.
TEST_F(TraceDecoded, JiffyDosBytesBetweenFramesThatStillDecode) {
    std::vector<std::string> expected;
    // "no" has to run first: it fills the command list that the "yes" run is compared with.
    for (const char *rom : {"no", "yes"}) {
        Keys settings = keys();
        settings["jiffydos-rom"] = rom;
        std::uint64_t jiffy = 0;
        {
            SimBus bus(settings);
            ASSERT_EQ(bus.status(), "73,CBM DOS V2.6 1541,00,00\r");
            ASSERT_EQ(text_of(bus.read_file("HELLO,S,R")), "HI THERE");
            jiffy = bus.engine().jiffy_bytes();
        }
        if (std::string(rom) == "no") {
            expected = sigrok_commands(trace());
            EXPECT_EQ(jiffy, 0u);
            // Three command bytes for the status (48 6F 5F) and nine for opening, reading and
            // closing the file make twelve.
            EXPECT_GE(expected.size(), 12u);
        } else {
            // The status is 27 bytes and the file 8, together 35; the status alone would not pass
            // 30.
            EXPECT_GT(jiffy, 30u);
            EXPECT_EQ(sigrok_commands(trace()), expected);
        }
    }
}

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(TraceDecoded, SameInputsGiveTheSameTraceEveryRun) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
        {
            Keys settings = keys();
            // The jitter is seeded, so both runs get the same disturbances. No command here writes
            // a file, so the second run finds the same disk contents.
            settings["faults"] = "jitter:15,seed:42";
            SimBus bus(settings);
            bus.status();
            bus.read_file("$");
            bus.read_file("HELLO,S,R");
            bus.command("UI");
        }
        if (run == 0)
            first = contents(trace());
        else
            EXPECT_EQ(contents(trace()), first);
    }
    // A trace that could not be read gives an empty string, and two of those would compare equal.
    EXPECT_GT(first.size(), 1000u);
}

TEST_F(TraceDecoded, DescribingTheBusLeavesAnEarlierTraceAlone) {
    {
        SimBus bus(keys());
        bus.status();
    }
    std::ifstream before_file(trace(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(before_file)), {});
    ASSERT_FALSE(before.empty());
    // The trace key is still set, so only Use::describe keeps this opening from replacing the
    // file.
    const Keys settings = keys();
    std::string reason;
    auto described = open_bus(
        [&](const char *key) -> std::optional<std::string> {
            auto found = settings.find(key);
            return found == settings.end() ? std::nullopt : std::optional(found->second);
        },
        &reason, Use::describe);
    ASSERT_TRUE(described) << reason;
    // Let go before the file is read again, so that anything written on closing would show up in
    // the comparison as well.
    described.reset();
    std::ifstream after_file(trace(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_file)), {}), before);
}

} // namespace
} // namespace iec_test
