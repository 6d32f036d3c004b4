// JiffyDOS's LOAD variant (TALK + $61): the host engine against the
// simulated 1541 with its JiffyDOS ROM and against the sd2iec firmware,
// every file byte for byte as the standard protocol gives it, block
// boundaries and the file's end included; a drive without JiffyDOS gets
// $60 and the same bytes; a late host refuses instead of guessing.
#include "sd2iec_fixture.h"
#include "sim_fixture.h"

#include <fstream>
#include <iterator>

namespace iec_test {
namespace {

Bytes pattern(std::size_t size) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>(i * 131 + i / 254 + 7);
    return out;
}

struct Loaded {
    Bytes bytes;
    bool variant = false; // the rest came in the LOAD variant
    bool ok = false;
};

// As the computer's LOAD does it: OPEN 0 "name"; TALK $60 for the load
// address; UNTALK; TALK $61 for the rest; UNTALK; CLOSE 0.
Loaded load(SimBus &bus, const std::string &name) {
    Engine &host = bus.engine();
    Loaded loaded;
    if (host.open(8, 0) != 0)
        return loaded;
    host.write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    if (host.unlisten() != 0 || host.talk(8, 0) != 0)
        return loaded;
    uint8_t chunk[300];
    int got = host.read(chunk, 2);
    if (got < 0)
        return loaded;
    loaded.bytes.assign(chunk, chunk + got);
    if (got == 2 && !host.eoi()) {
        host.untalk();
        if (host.talk_load(8) != 0)
            return loaded;
        loaded.variant = host.jiffy_load();
        do {
            got = host.read(chunk, sizeof chunk);
            if (got < 0)
                return loaded;
            loaded.bytes.insert(loaded.bytes.end(), chunk, chunk + got);
        } while (!host.eoi() && got > 0);
    }
    host.untalk();
    loaded.ok = host.close(8, 0) == 0;
    return loaded;
}

Bytes file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

TEST(IecJiffyDosLoad, EveryFileByteForByteOverBlocksAndItsEnd) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
    ASSERT_EQ(bus.command("N:LOADS,LD"), 0);
    // Within the first block, at its end, one past, several blocks, a
    // whole disk's worth of a file's blocks.
    for (std::size_t size : {3u, 100u, 254u, 255u, 508u, 509u, 3000u, 10240u}) {
        SCOPED_TRACE(size);
        const Bytes data = pattern(size);
        const std::string name = "P" + std::to_string(size);
        ASSERT_EQ(bus.write_file(name + ",P,W", data), 0);
        const Loaded loaded = load(bus, name);
        EXPECT_TRUE(loaded.ok) << describe(bus.engine().last_error());
        EXPECT_TRUE(loaded.variant);
        EXPECT_EQ(loaded.bytes, data);
        EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    }
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecJiffyDosLoad, ADriveWithoutJiffyDosGetsChannelZeroAndTheSameBytes) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}});
    ASSERT_EQ(bus.command("N:LOADS,LD"), 0);
    const Bytes data = pattern(1000);
    ASSERT_EQ(bus.write_file("STOCK,P,W", data), 0);
    const Loaded loaded = load(bus, "STOCK");
    EXPECT_TRUE(loaded.ok);
    EXPECT_FALSE(loaded.variant);
    EXPECT_EQ(loaded.bytes, data);
}

// Late inside a LOAD byte (its third pair read after the window): the read
// fails with a timing overrun, never a guessed byte.
TEST(IecJiffyDosLoad, ALateHostRefusesTheByte) {
    ScratchImage scratch;
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:LOADS,LD");
        setup.write_file("LATE,P,W", pattern(600));
    }
    sim::Bus wires;
    sim::RomOptions rom;
    rom.jiffydos = true;
    vestrik::dos::DriveSettings settings;
    settings.image = scratch.path();
    sim::SimDrive drive(settings, sim::WireFaults{}, rom);
    drive.attach(wires);
    sim::SimLines lines(wires, sim::SimLines::Costs{});
    JiffyTiming late = jiffy_timing;
    late.load_pairs[2].at = late.load_pairs[2].to + microseconds(2);
    Engine host(lines, JiffyMode::automatic, host_timing, late);
    ASSERT_EQ(host.open(8, 0), 0);
    host.write(reinterpret_cast<const uint8_t *>("LATE"), 4);
    ASSERT_EQ(host.unlisten(), 0);
    ASSERT_EQ(host.talk(8, 0), 0);
    uint8_t chunk[256];
    ASSERT_EQ(host.read(chunk, 2), 2);
    host.untalk();
    ASSERT_EQ(host.talk_load(8), 0);
    ASSERT_TRUE(host.jiffy_load());
    EXPECT_EQ(host.read(chunk, sizeof chunk), -1);
    EXPECT_EQ(host.last_error(), BusError::host_overrun);
    host.untalk();
    host.close(8, 0);
}

// The plugin's calls (the session) read a program on channel 0 as a
// computer's LOAD does: the rest after the load address in the LOAD
// variant, without the caller doing anything but TALK and read; an UNTALK
// in the middle is followed by a read from the start, compared, then on.
struct SessionRead {
    Bytes bytes;
    bool ok = false;
};

SessionRead read_through_session(SimBus &bus, const std::string &name, std::size_t chunk, std::size_t pause_at = 0) {
    Session &calls = bus.session();
    SessionRead read;
    if (calls.open(8, 0) != 0)
        return read;
    calls.write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
    if (calls.unlisten() != 0 || calls.talk(8, 0) != 0)
        return read;
    std::vector<uint8_t> buffer(chunk);
    bool paused = pause_at == 0;
    for (;;) {
        const int got = calls.read(buffer.data(), buffer.size());
        if (got < 0)
            return read;
        read.bytes.insert(read.bytes.end(), buffer.begin(), buffer.begin() + got);
        if (got == 0 || bus.engine().eoi())
            break;
        if (!paused && read.bytes.size() >= pause_at) {
            // A pause in the middle: another TALK later goes on.
            paused = true;
            calls.untalk();
            if (calls.talk(8, 0) != 0)
                return read;
        }
    }
    calls.untalk();
    read.ok = calls.close(8, 0) == 0;
    return read;
}

TEST(IecJiffyDosLoad, TheSessionLoadsProgramsOnChannelZero) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
    ASSERT_EQ(bus.command("N:LOADS,LD"), 0);
    const Bytes data = pattern(3000);
    ASSERT_EQ(bus.write_file("GAME,P,W", data), 0);
    ASSERT_EQ(bus.write_file("NOTES,S,W", data), 0);
    // Chunks of one byte, of the load address, of a block and more.
    for (std::size_t chunk : {1u, 2u, 254u, 4096u}) {
        SCOPED_TRACE(chunk);
        const std::uint64_t before = bus.engine().jiffy_load_bytes();
        const SessionRead read = read_through_session(bus, "GAME", chunk);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.bytes, data);
        EXPECT_EQ(bus.engine().jiffy_load_bytes() - before, data.size() - 2);
    }
    // Not for a sequential file, nor another channel, nor the directory.
    const std::uint64_t before = bus.engine().jiffy_load_bytes();
    EXPECT_EQ(read_through_session(bus, "NOTES,S", 256).bytes, data);
    EXPECT_FALSE(read_through_session(bus, "$", 256).bytes.empty());
    EXPECT_EQ(bus.engine().jiffy_load_bytes(), before);
    EXPECT_EQ(bus.session().redone(), 0u);
}

TEST(IecJiffyDosLoad, AnUntalkInTheMiddleReadsAgainFromTheStart) {
    ScratchImage scratch;
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}});
    ASSERT_EQ(bus.command("N:LOADS,LD"), 0);
    const Bytes data = pattern(3000);
    ASSERT_EQ(bus.write_file("GAME,P,W", data), 0);
    const SessionRead read = read_through_session(bus, "GAME", 100, 700);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.bytes, data);
    EXPECT_EQ(bus.session().redone(), 1u);
}

// A loaded host misses the LOAD variant's windows now and then: the
// session reads again from the start and the program comes right.
TEST(IecJiffyDosLoad, MissedWindowsAreReadAgain) {
    ScratchImage scratch;
    const Bytes data = pattern(3000);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:LOADS,LD");
        ASSERT_EQ(setup.write_file("GAME,P,W", data), 0);
    }
    for (const char *every : {"500", "100"}) {
        SCOPED_TRACE(std::string("a stall in every ") + every);
        SimBus bus(Keys{{"image", scratch.path()},
                        {"jiffydos-rom", "yes"},
                        {"host-stalls", std::string("every:") + every + ",length:20,seed:9"}});
        const SessionRead read = read_through_session(bus, "GAME", 256);
        EXPECT_TRUE(read.ok) << describe(bus.session().last_error());
        EXPECT_EQ(read.bytes, data);
        EXPECT_GT(bus.session().redone(), 0u);
    }
}

// The drive fails in the middle of a LOAD byte: the read ends with an
// error (what came before it is the file's start), and after a RESET the
// same load works.
TEST(IecJiffyDosLoad, FaultsInTheMiddleEndCleanlyThenTheLoadWorks) {
    ScratchImage scratch;
    const Bytes data = pattern(2000);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:LOADS,LD");
        ASSERT_EQ(setup.write_file("GAME,P,W", data), 0);
    }
    for (const char *faults : {"stop:600", "reset:600", "stuck-clk:600", "stuck-data:600"}) {
        SCOPED_TRACE(faults);
        SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}, {"faults", faults}});
        const Loaded broken = load(bus, "GAME");
        EXPECT_FALSE(broken.ok && broken.bytes == data);
        EXPECT_LT(broken.bytes.size(), data.size());
        EXPECT_TRUE(std::equal(broken.bytes.begin(), broken.bytes.end(), data.begin()))
            << "what arrived is the file's start";
        EXPECT_EQ(bus.engine().reset(), 0) << describe(bus.engine().last_error());
        EXPECT_EQ(bus.status().substr(0, 2), "73");
        const Loaded again = load(bus, "GAME");
        EXPECT_TRUE(again.ok);
        EXPECT_TRUE(again.variant);
        EXPECT_EQ(again.bytes, data);
        EXPECT_EQ(bus.wires().collisions(), 0u);
    }
}

class IecJiffyDosLoadSd2iec : public ::testing::Test {
protected:
    void SetUp() override { IEC_REQUIRE_SD2IEC(); }
    Cards cards;
};

TEST_F(IecJiffyDosLoadSd2iec, TheFirmwaresFilesByteForByte) {
    SimBus bus(sd2iec_keys(cards.card()));
    bus.status();
    for (const char *name : {"TEN.PRG", "SMALL.PRG"}) {
        SCOPED_TRACE(name);
        const Loaded loaded = load(bus, name);
        EXPECT_TRUE(loaded.ok) << describe(bus.engine().last_error());
        EXPECT_TRUE(loaded.variant);
        EXPECT_EQ(loaded.bytes, file_bytes(Cards::original(name)));
        EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    }
    // The session does it by itself, as for any read on channel 0.
    const SessionRead ten = read_through_session(bus, "TEN.PRG", 256);
    EXPECT_TRUE(ten.ok);
    EXPECT_EQ(ten.bytes, file_bytes(Cards::original("TEN.PRG")));
    const SessionRead paused = read_through_session(bus, "TEN.PRG", 256, 5000);
    EXPECT_EQ(paused.bytes, file_bytes(Cards::original("TEN.PRG")));
    // A loaded host: read again, the file right.
    {
        Keys keys = sd2iec_keys(cards.card("stalls.img"));
        keys["host-stalls"] = "every:200,length:20,seed:4";
        SimBus stalled(keys);
        const SessionRead read = read_through_session(stalled, "TEN.PRG", 256);
        EXPECT_EQ(read.bytes, file_bytes(Cards::original("TEN.PRG")));
        EXPECT_GT(stalled.session().redone(), 0u);
    }
    // Inside a D64 on the card, too.
    ASSERT_EQ(bus.command("CD:TEST.D64"), 0);
    const Loaded inside = load(bus, "INSIDE");
    EXPECT_TRUE(inside.variant);
    EXPECT_EQ(inside.bytes, file_bytes(Cards::original("INSIDE.PRG")));
}

} // namespace
} // namespace iec_test
