// The simulated bus is deterministic: the same scenario gives the same
// wires, edge for edge. Each scenario's VCD trace is kept in golden/ and
// must come out byte for byte the same, so a change to the bus, its
// scheduler or the simulated 1541 that moves a single edge shows here.
// After a change meant to move edges, VESTRIK_UPDATE_GOLDEN=1 writes the
// new traces over the old ones (review the difference before committing).
#include "sim_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace iec_test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, which a byte-for-byte comparison needs. A file
// that cannot be opened reads as an empty string.
std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The line of the first difference, for the message.
std::size_t first_different_line(const std::string &a, const std::string &b) {
    // Counts from 1 and adds one for each newline in the common start: "a\nb" against "a\nc" gives
    // 2. When one text is the start of the other, the result is the line where the shorter one
    // ends.
    std::size_t line = 1;
    for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i)
        line += a[i] == '\n';
    return line;
}

struct Scenario {
    // Names the disk image, the trace and the golden file, so it must be unique and usable as a
    // file name.
    const char *name;
    Keys keys;
    std::function<void(SimBus &)> run;
};

const Bytes small_file = bytes_of("SIXTY BYTES ON THE WIRES, EVERY ONE OF THEM A BIT PATTERN.\r");

// The disk every scenario starts from: one file on it, made without a trace.
void prepare(const std::string &image) {
    // Gets the image key alone, so no scenario's faults touch the preparation. It is gone before
    // the scenario's own bus opens the same image.
    SimBus setup(Keys{{"image", image}});
    setup.command("N:GOLDEN,GD");
    setup.write_file("FILE,S,W", small_file);
}

std::vector<Scenario> scenarios() {
    return {
        {"status", {}, [](SimBus &bus) {
             bus.status();
             bus.status();
         }},
        {"directory", {}, [](SimBus &bus) { bus.read_file("$"); }},
        {"write-read", {}, [](SimBus &bus) {
             bus.write_file("NEW,S,W", small_file);
             bus.read_file("NEW,S,R");
             bus.command("S:NEW");
             bus.status();
         }},
        {"jitter", {{"faults", "jitter:15,seed:42"}}, [](SimBus &bus) {
             // The seed is fixed in the key, so the jitter can repeat from run to run.
             bus.status();
             bus.read_file("FILE,S,R");
             bus.command("UI");
         }},
        {"stop-then-reset", {{"faults", "stop:20"}}, [](SimBus &bus) {
             bus.read_file("FILE,S,R");
             // Resetting and asking for the status puts the bus's behaviour after the fault into
             // the trace as well.
             bus.engine().reset();
             bus.status();
         }},
        {"stuck-data-write", {{"faults", "stuck-data:10"}}, [](SimBus &bus) {
             bus.write_file("STUCK,S,W", small_file);
             bus.engine().reset();
             bus.status();
         }},
        {"reset-mid-read", {{"faults", "reset:30"}}, [](SimBus &bus) {
             bus.read_file("FILE,S,R");
             bus.status();
         }},
        {"slow-listener", {{"faults", "slow:900"}}, [](SimBus &bus) {
             bus.write_file("SLOW,S,W", small_file);
             bus.status();
         }},
        {"two-drives", {{"devices", "8,9"}, {"faults9", "absent"}}, [](SimBus &bus) {
             bus.command("UI", 8);
             bus.status(8);
             // Device 9 is configured but absent, while 10 is not in the devices list at all.
             bus.engine().listen(9, 15);
             bus.engine().talk(10, 15);
         }},
        {"drop-out", {{"devices", "8,9"}}, [](SimBus &bus) {
             bus.command("UI", 9);
             bus.status(9);
             bus.status(8);
         }},
        {"fast-talker", {}, [](SimBus &bus) {
             // UI- switches a 1541 to the quicker VIC-20 timing and UI+ back to the C64's; the
             // status after each records the drive talking at that speed.
             bus.command("UI-");
             bus.status();
             bus.command("UI+");
             bus.status();
         }},
        {"host-stalls", {{"host-stalls", "every:40,length:60,seed:3"}}, [](SimBus &bus) {
             bus.read_file("FILE,S,R");
             bus.status();
         }},
        {"atn-mid-byte", {}, [](SimBus &bus) {
             Engine &host = bus.engine();
             host.talk(8, 15);
             // Plays the listener by hand: the drive releases CLK when ready to send, the host
             // releases DATA to accept, then CLK is pulled and released for the first bit. UNTALK
             // follows there, with the rest of the byte unread.
             host.wait(line_clock, false);
             host.set_release(0, line_data);
             host.wait(line_clock, true);
             host.wait(line_clock, false);
             host.untalk();
             bus.status();
         }},
        {"empty-stream", {}, [](SimBus &bus) {
             // The prepared disk holds only FILE, so this open finds nothing to send.
             bus.read_file("NOTHING,S,R");
             bus.status();
         }},
        {"jiffydos-fallback", {{"jiffydos", "auto"}}, [](SimBus &bus) {
             bus.status();
             bus.read_file("FILE,S,R");
         }},
        {"jiffydos", {{"jiffydos", "auto"}, {"jiffydos-rom", "yes"}}, [](SimBus &bus) {
             bus.status();
             bus.write_file("NEW,S,W", small_file);
             bus.read_file("NEW,S,R");
             bus.read_file("NOTHING,S,R");
         }},
    };
}

TEST(IecGoldenTrace, EveryScenarioGivesTheSameWiresAsBefore) {
    std::string templ = (fs::temp_directory_path() / "iec-golden-XXXXXX").string();
    // mkdtemp replaces the X's in place, so the path is taken from templ only afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    const fs::path dir(templ);
    // Only the variable's presence counts: setting it to 0 updates too.
    const bool update = std::getenv("VESTRIK_UPDATE_GOLDEN") != nullptr;
    for (const Scenario &scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        const std::string image = (dir / (std::string(scenario.name) + ".d64")).string();
        prepare(image);
        const fs::path trace = dir / (std::string(scenario.name) + ".vcd");
        Keys keys = scenario.keys;
        keys["image"] = image;
        // emplace adds the key only where it is absent, so a scenario's "auto" stays.
        keys.emplace("jiffydos", "off"); // the standard protocol, unless the scenario asks

        keys["trace"] = trace.string();
        {
            // The inner scope destroys the bus before its trace is read back.
            SimBus bus(keys);
            scenario.run(bus);
        }
        const fs::path golden = fs::path(IEC_GOLDEN_DIR) / (std::string(scenario.name) + ".vcd");
        const std::string got = contents(trace);
        if (update) {
            std::ofstream(golden, std::ios::binary) << got;
            continue;
        }
        // A missing golden file ends the whole test here, whereas a differing trace lets the
        // remaining scenarios run.
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (VESTRIK_UPDATE_GOLDEN=1 writes it)";
        const std::string want = contents(golden);
        // Compared as a bool so that a failure does not print two whole traces.
        EXPECT_TRUE(got == want) << "the trace differs from " << golden << " from line "
                                 << first_different_line(got, want) << " on; the new one is " << trace;
        // Matching traces go at once, so after a failure the differing ones are easy to find in
        // the directory.
        if (got == want)
            fs::remove(trace);
    }
    if (!::testing::Test::HasFailure()) {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
}

} // namespace
} // namespace iec_test
