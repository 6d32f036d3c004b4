// The JiffyDOS marks of the VCD trace: one span per JiffyDOS byte the host
// moved, with its value, in order, and nothing for the standard protocol's
// bytes; a trace with jiffydos=off has no marks at all (and is the trace it
// always was); a byte the host refused is marked as not taken.
#include "sd2iec_fixture.h"
#include "sigrok_decoder.h"
#include "sim_fixture.h"

#include <fstream>
#include <sstream>

namespace iec_test {
namespace {

// A JiffyDOS byte as the trace's marks show it.
struct Marked {
    long long from = 0, to = 0; // microseconds
    int value = 0;
    bool last = false, taken = false;
};

struct Marks {
    bool declared = false;
    std::vector<Marked> bytes;
};

Marks read_marks(const fs::path &trace) {
    std::ifstream in(trace);
    Marks marks;
    std::map<char, std::string> names;
    std::map<std::string, int> level;
    std::string line;
    long long now = 0;
    bool inside = false;
    Marked current;
    // Value changes of one time stamp are applied together, so the byte's
    // value is read once all its bits have their new levels.
    auto close_step = [&](bool span_now) {
        if (inside && !span_now) {
            current.to = now;
            current.value = 0;
            for (int bit = 0; bit < 8; ++bit)
                current.value |= level["JD" + std::to_string(bit)] << bit;
            current.last = level["JDLAST"] != 0;
            current.taken = level["JDTAKEN"] != 0;
            marks.bytes.push_back(current);
        }
        if (!inside && span_now)
            current.from = now;
        inside = span_now;
    };
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "$var") {
            std::string type, size, id, name;
            words >> type >> size >> id >> name;
            names[id[0]] = name;
            marks.declared = marks.declared || name == "JIFFYDOS";
        } else if (!first.empty() && first[0] == '#') {
            close_step(level["JIFFYDOS"] != 0);
            now = std::stoll(first.substr(1));
        } else if (first.size() == 2 && (first[0] == '0' || first[0] == '1') && names.count(first[1])) {
            level[names[first[1]]] = first[0] - '0';
        }
    }
    close_step(level["JIFFYDOS"] != 0);
    return marks;
}

class JiffyDosMarks : public ::testing::Test {
protected:
    fs::path trace() const { return dir_.path("trace.vcd"); }
    ScratchImage dir_;
};

// A session of command, status, file write and read: every byte the host
// moved over JiffyDOS is marked, with its value, in the order it went.
TEST_F(JiffyDosMarks, OneMarkPerJiffyDosByteWithItsValueInOrder) {
    const Bytes data = bytes_of("JIFFYDOS BYTES ON THE WIRES\r");
    std::string status;
    Bytes read_back;
    std::uint64_t moved = 0;
    {
        SimBus bus(Keys{{"image", dir_.path()}, {"jiffydos-rom", "yes"}, {"trace", trace().string()}});
        ASSERT_EQ(bus.command("N:MARKS,MK"), 0);
        status = bus.status();
        ASSERT_EQ(bus.write_file("MARKED,S,W", data), 0);
        read_back = bus.read_file("MARKED,S,R");
        moved = bus.engine().jiffy_bytes();
    }
    ASSERT_EQ(read_back, data);
    const Marks marks = read_marks(trace());
    ASSERT_TRUE(marks.declared);
    ASSERT_EQ(marks.bytes.size(), moved);
    // Every data byte of the session in its order; the marked ones are
    // these (which go over JiffyDOS is the host's choice), each taken.
    Bytes session;
    for (const Bytes &part : {bytes_of("N:MARKS,MK"), bytes_of(status), bytes_of("MARKED,S,W"), data,
                              bytes_of("MARKED,S,R"), read_back})
        session.insert(session.end(), part.begin(), part.end());
    std::size_t next = 0;
    for (const Marked &byte : marks.bytes) {
        EXPECT_TRUE(byte.taken);
        EXPECT_LT(byte.from, byte.to);
        EXPECT_LT(byte.to - byte.from, 200) << "a JiffyDOS byte takes well under 100 µs";
        while (next < session.size() && session[next] != byte.value)
            ++next;
        EXPECT_LT(next, session.size()) << "marked byte " << byte.value << " is not next in the session";
        ++next;
    }
    EXPECT_GE(marks.bytes.size(), status.size() + 2 * data.size());
    // The last byte of each stream carries JDLAST.
    EXPECT_GE(std::count_if(marks.bytes.begin(), marks.bytes.end(), [](const Marked &m) { return m.last; }), 3);
}

TEST_F(JiffyDosMarks, NoMarksWithJiffyDosOffNorForAStockDrive) {
    for (const char *mode : {"off", "auto"}) {
        SCOPED_TRACE(mode);
        {
            SimBus bus(Keys{{"image", dir_.path()}, {"jiffydos", mode}, {"trace", trace().string()}});
            ASSERT_EQ(bus.status().substr(0, 3), "73,");
            bus.read_file("$");
        }
        const Marks marks = read_marks(trace());
        EXPECT_EQ(marks.declared, std::string(mode) == "auto");
        EXPECT_TRUE(marks.bytes.empty());
    }
}

// A host that is late inside a JiffyDOS byte refuses it: the trace marks
// it as not taken, and the read fails rather than hand it out. (Late on
// purpose here: its second sample taken after the window.)
TEST_F(JiffyDosMarks, ARefusedByteIsMarkedNotTaken) {
    sim::Bus wires;
    sim::RomOptions rom;
    rom.jiffydos = true;
    sim::SimDrive drive(vestrik::dos::DriveSettings{}, sim::WireFaults{}, rom);
    drive.attach(wires);
    sim::SimLines lines(wires, sim::SimLines::Costs{});
    std::string reason;
    auto vcd = VcdTrace::create(trace().string(), &reason, true);
    ASSERT_TRUE(vcd) << reason;
    wires.observe(vcd.get());
    JiffyTiming late = jiffy_timing;
    late.receive_pairs[1].at = late.receive_pairs[1].to + microseconds(3);
    {
        Engine host(lines, JiffyMode::automatic, host_timing, late);
        host.observe(vcd.get());
        ASSERT_EQ(host.talk(8, 15), 0);
        ASSERT_TRUE(host.jiffy_session());
        uint8_t buffer[64];
        EXPECT_EQ(host.read(buffer, sizeof buffer), -1);
        EXPECT_EQ(host.last_error(), BusError::host_overrun);
        host.untalk();
    }
    vcd.reset();
    const Marks marks = read_marks(trace());
    ASSERT_EQ(marks.bytes.size(), 1u);
    EXPECT_FALSE(marks.bytes[0].taken);
}

// A program loaded on channel 0 goes in the LOAD variant: its bytes are
// marked, and sigrok still reads every frame under ATN, the secondary $61
// among them.
TEST_F(JiffyDosMarks, TheLoadVariantIsMarkedAndItsFramesDecode) {
    if (!have_sigrok())
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/install-deps.sh installs it)";
    Bytes program(600);
    for (std::size_t i = 0; i < program.size(); ++i)
        program[i] = static_cast<uint8_t>(i * 7 + 1);
    {
        SimBus setup(Keys{{"image", dir_.path()}});
        setup.command("N:LOADS,LD");
        ASSERT_EQ(setup.write_file("GAME,P,W", program), 0);
    }
    Bytes loaded;
    std::uint64_t load_bytes = 0;
    {
        SimBus bus(Keys{{"image", dir_.path()}, {"jiffydos-rom", "yes"}, {"trace", trace().string()}});
        Session &calls = bus.session();
        ASSERT_EQ(calls.open(8, 0), 0);
        calls.write(reinterpret_cast<const uint8_t *>("GAME"), 4);
        ASSERT_EQ(calls.unlisten(), 0);
        ASSERT_EQ(calls.talk(8, 0), 0);
        uint8_t chunk[256];
        for (int got; (got = calls.read(chunk, sizeof chunk)) > 0;) {
            loaded.insert(loaded.end(), chunk, chunk + got);
            if (bus.engine().eoi())
                break;
        }
        calls.untalk();
        calls.close(8, 0);
        load_bytes = bus.engine().jiffy_load_bytes();
    }
    ASSERT_EQ(loaded, program);
    EXPECT_EQ(load_bytes, program.size() - 2);
    // The LOAD bytes, taken, in order: the program after its load address.
    const Marks marks = read_marks(trace());
    Bytes marked;
    for (const Marked &m : marks.bytes)
        if (m.taken)
            marked.push_back(static_cast<uint8_t>(m.value));
    ASSERT_GE(marked.size(), program.size());
    EXPECT_TRUE(std::equal(program.begin(), program.end(), marked.end() - static_cast<long>(program.size())));
    const std::vector<std::string> expected = {"L8", "O0", "UNL", "T8", "R0", "UNT", "T8", "R1", "UNT", "L8", "C0", "UNL"};
    EXPECT_EQ(sigrok_commands(trace()), expected);
}

// The same marks against the sd2iec firmware.
TEST_F(JiffyDosMarks, AgainstTheSd2iecFirmware) {
    IEC_REQUIRE_SD2IEC();
    Cards cards;
    Keys keys = sd2iec_keys(cards.card());
    keys["trace"] = trace().string();
    Bytes file;
    std::uint64_t moved = 0;
    {
        SimBus bus(keys);
        bus.status();
        file = bus.read_file("SMALL.PRG");
        moved = bus.engine().jiffy_bytes();
    }
    ASSERT_FALSE(file.empty());
    const Marks marks = read_marks(trace());
    ASSERT_EQ(marks.bytes.size(), moved);
    ASSERT_GE(marks.bytes.size(), file.size());
    // The file's bytes are the last ones marked.
    for (std::size_t i = 0; i < file.size(); ++i)
        EXPECT_EQ(marks.bytes[marks.bytes.size() - file.size() + i].value, file[i]) << i;
    EXPECT_TRUE(marks.bytes.back().last);
}

} // namespace
} // namespace iec_test
