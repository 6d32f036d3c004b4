// The host engine against the sd2iec firmware (written elsewhere, run on a
// simulated AVR in lockstep with the bus): status, commands, directory,
// files both ways, a D64 on the card, errors, reset, two drives.
#include "sd2iec_fixture.h"
#include "sim_fixture.h"

#include <fstream>
#include <iterator>

namespace iec_test {
namespace {

// Opened in binary so that the bytes come unchanged. A file that cannot be opened gives an empty
// result and no error, so a comparison with bytes that did arrive then fails.
Bytes file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

bool contains(const Bytes &haystack, const std::string &needle) {
    return text_of(haystack).find(needle) != std::string::npos;
}

// The fixture, and with it the scratch directory, is made before SetUp and goes only after the
// test body's own buses are gone. Each test copies the card it needs by calling card().
class IecSd2iec : public ::testing::Test {
protected:
    // The macro leaves SetUp with a skip or, in CI, a failure; either way gtest does not run the
    // test body.
    void SetUp() override { IEC_REQUIRE_SD2IEC(); }
    Cards cards;
};

TEST_F(IecSd2iec, StatusAfterPowerOnThenClearedByReading) {
    SimBus bus(sd2iec_keys(cards.card()));
    EXPECT_EQ(bus.status(), "73,SD2IEC V1.0.0atentdead0,00,00\r");
    EXPECT_TRUE(bus.engine().eoi());
    // The first read took the power-on message away, so the second finds the plain OK.
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

// What a session over the wires gave: the same with JiffyDOS as without,
// byte for byte.
struct Seen {
    std::string status;
    Bytes listing, file, written, inside, sector, missing;
    std::string after_missing;
    // The defaulted comparison covers every member, so a field added here is compared too.
    bool operator==(const Seen &) const = default;
};

// Both runs take these steps in the same order, since each depends on what came before: the first
// status read takes the power-on message away, and the last one reports the missing file.
Seen session(SimBus &bus) {
    Seen seen;
    seen.status = bus.status();
    seen.listing = bus.read_file("$");
    seen.file = bus.read_file("SMALL.PRG");
    Bytes data(600);
    // The term i / 7 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256
    // is 0 + 36 = 36. A block that is lost or sent twice therefore shows.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 29 + i / 7);
    bus.write_file("NEW,S,W", data);
    seen.written = bus.read_file("NEW,S,R");
    // From here to CD:_ names and sectors are those inside the disk image, so HELLO and sector
    // 18/1 come from it and not from the card.
    bus.command("CD:TEST.D64");
    seen.inside = bus.read_file("HELLO");
    seen.sector = bus.read_block(18, 1);
    bus.command("CD:_");
    seen.missing = bus.read_file("NOTHING,S,R");
    seen.after_missing = bus.status();
    return seen;
}

TEST_F(IecSd2iec, JiffyDosGivesTheSameBytesAsTheStandardProtocol) {
    // The session writes NEW to its card, so each bus needs a copy of its own. The names differ
    // because the first bus is still alive when the second card is made, and the same name would
    // overwrite the card under it.
    Keys off = sd2iec_keys(cards.card("off.img"));
    off["jiffydos"] = "off";
    SimBus standard(off);
    const Seen expected = session(standard);
    EXPECT_EQ(standard.engine().jiffy_bytes(), 0u);
    // Checks against the original files anchor the expected values; otherwise two runs that were
    // wrong in the same way would still agree.
    EXPECT_EQ(expected.file, file_bytes(Cards::original("SMALL.PRG")));
    EXPECT_EQ(expected.inside, file_bytes(Cards::original("HELLO.PRG")));
    EXPECT_TRUE(expected.missing.empty());
    EXPECT_EQ(expected.after_missing.substr(0, 3), "62,");

    SimBus fast(sd2iec_keys(cards.card("auto.img"))); // jiffydos=auto, the default
    EXPECT_TRUE(session(fast) == expected);
    // NEW alone accounts for 1200 bytes when its 600 go both ways over JiffyDOS.
    EXPECT_GT(fast.engine().jiffy_bytes(), 1000u);
    EXPECT_EQ(fast.wires().collisions(), 0u);
}

TEST_F(IecSd2iec, UntalkBetweenJiffyDosBytesLosesNothing) {
    SimBus bus(sd2iec_keys(cards.card()));
    ASSERT_EQ(bus.engine().open(8, 2), 0);
    bus.engine().write(reinterpret_cast<const uint8_t *>("TEN.PRG"), 7);
    bus.engine().unlisten();
    Bytes got;
    // EOI ends the loop. The limit of 2000 rounds, at most 194000 bytes, keeps a drive that never
    // signals it from hanging the test.
    for (int round = 0; round < 2000 && !bus.engine().eoi(); ++round) {
        // The channel stays open between rounds, so each new TALK has to go on at the byte after
        // the last one taken.
        ASSERT_EQ(bus.engine().talk(8, 2), 0);
        EXPECT_TRUE(bus.engine().jiffy_session());
        // 97 does not divide 256, so the cuts fall at a different place in each block: after 97,
        // 194 and then 291 bytes, which is 35 into the second block.
        uint8_t chunk[97];
        const int n = bus.engine().read(chunk, sizeof chunk);
        ASSERT_GT(n, 0) << describe(bus.engine().last_error());
        got.insert(got.end(), chunk, chunk + n);
        bus.engine().untalk();
    }
    bus.engine().close(8, 2);
    EXPECT_EQ(got, file_bytes(Cards::original("TEN.PRG")));
}

// A loaded host late inside JiffyDOS bytes to the firmware: every miss is
// seen, the read is done again, and the file comes whole.
TEST_F(IecSd2iec, MissedJiffyDosWindowsAreReadAgain) {
    Keys keys = sd2iec_keys(cards.card());
    keys["host-stalls"] = "every:300,length:20,seed:9";
    SimBus bus(keys);
    // The calls go through the session and not the engine, because it is the session that does a
    // read again after a miss.
    Session &host = bus.session();
    ASSERT_EQ(host.open(8, 2), 0);
    host.write(reinterpret_cast<const uint8_t *>("TEN.PRG"), 7);
    host.unlisten();
    ASSERT_EQ(host.talk(8, 2), 0);
    // One call fetches the whole file, so the buffer has to be larger than TEN.PRG.
    Bytes got(12000);
    const int n = host.read(got.data(), got.size());
    host.untalk();
    host.close(8, 2);
    // A failed read gives a negative count, which would become an enormous size if cast; it is
    // turned into an empty result instead.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(got, file_bytes(Cards::original("TEN.PRG"))) << describe(host.last_error());
    // Without at least one repeat the stalls would have hit nothing, and the test would prove
    // nothing about recovery.
    EXPECT_GT(host.redone(), 0u);
}

TEST_F(IecSd2iec, DirectoryAndFileOfTheCard) {
    SimBus bus(sd2iec_keys(cards.card()));
    const Bytes listing = bus.read_file("$");
    // The quotes belong to the search, so a longer name that merely contains one of these does not
    // count.
    for (const char *name : {"\"TEN.PRG\"", "\"SMALL.PRG\"", "\"TEST.D64\""})
        EXPECT_TRUE(contains(listing, name)) << name;
    EXPECT_EQ(bus.read_file("TEN.PRG"), file_bytes(Cards::original("TEN.PRG")));
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
}

TEST_F(IecSd2iec, FileWrittenReadBackAndScratched) {
    SimBus bus(sd2iec_keys(cards.card()));
    bus.status();
    Bytes data(700);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37 + i / 251);
    ASSERT_EQ(bus.write_file("NEW,S,W", data), 0);
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.read_file("NEW,S,R"), data);
    EXPECT_EQ(bus.command("S:NEW"), 0);
    // The 01 after the text is the number of files scratched.
    EXPECT_EQ(bus.status(), "01,FILES SCRATCHED,01,00\r");
    // An empty result alone could also be an empty file; the 62 in the status that follows tells
    // them apart.
    EXPECT_TRUE(bus.read_file("NEW,S,R").empty());
    EXPECT_EQ(bus.status().substr(0, 3), "62,");
}

TEST_F(IecSd2iec, InsideADiskImageAfterCd) {
    SimBus bus(sd2iec_keys(cards.card()));
    bus.status();
    ASSERT_EQ(bus.command("CD:TEST.D64"), 0);
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    const Bytes listing = bus.read_file("$");
    EXPECT_TRUE(contains(listing, "TESTDISK")) << text_of(listing);
    EXPECT_TRUE(contains(listing, "\"INSIDE\""));
    EXPECT_EQ(bus.read_file("INSIDE"), file_bytes(Cards::original("INSIDE.PRG")));
    // Sectors through a buffer channel: the BAM and directory sectors of the image.
    const Bytes image = file_bytes(Cards::original("TEST.D64"));
    // A D64 holds its sectors in track order, 256 bytes each. Tracks 1 to 17 have 21 sectors, so
    // 18/0 starts at 17 * 21 * 256 = 91392 = 0x16500, and 18/1 one sector later.
    for (const auto &[track, sector, offset] : {std::tuple{18, 0, 0x16500}, std::tuple{18, 1, 0x16600},
                                               std::tuple{1, 0, 0}})
        EXPECT_EQ(bus.read_block(track, sector), Bytes(image.begin() + offset, image.begin() + offset + 256))
            << track << "/" << sector;
    ASSERT_EQ(bus.command("CD:_"), 0);
    EXPECT_TRUE(contains(bus.read_file("$"), "\"TEN.PRG\""));
}

TEST_F(IecSd2iec, WriteProtectedCardRefusesTheData) {
    Keys keys = sd2iec_keys(cards.card());
    keys["readonly8"] = "yes";
    SimBus bus(keys);
    bus.status();
    EXPECT_NE(bus.write_file("NO,S,W", bytes_of("NOT WRITTEN")), 0);
    // On the wires a refusal looks like an absent device, as nobody takes the data. The status
    // read next shows that the drive is there and gives its reason.
    EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
    EXPECT_EQ(bus.status().substr(0, 3), "26,");
}

// A channel that takes no data: a real drive lets go of the lines once ATN
// is released, so the first data byte finds nobody listening. sd2iec does
// so, and our simulated 1541 (which took the bytes and said 61 until the
// two were put side by side) does too.
TEST_F(IecSd2iec, BothDrivesRefuseAChannelThatTakesNoData) {
    ScratchImage disk;
    Keys keys = sd2iec_keys(cards.card(), 9);
    // This replaces the single device number from sd2iec_keys. Only 9 has a kind key, so 8 is the
    // simulated 1541, with the scratch disk as its image.
    keys["devices"] = "8,9";
    keys["image"] = disk.path();
    SimBus bus(keys);
    bus.command("N:REFUSE,RF");
    for (const int device : {8, 9}) {
        SCOPED_TRACE("device " + std::to_string(device));
        bus.status(device);
        const std::string file = device == 8 ? "SEEN,S,W" : "SEEN.SEQ,S,W";
        ASSERT_EQ(bus.write_file(file, bytes_of("HERE")), 0);
        // Never opened, and open for reading.
        for (const bool opened : {false, true}) {
            if (opened) {
                ASSERT_EQ(bus.engine().open(device, 5), 0);
                const std::string name = device == 8 ? "SEEN,S,R" : "SEEN.SEQ,S,R";
                bus.engine().write(reinterpret_cast<const uint8_t *>(name.data()), name.size());
                ASSERT_EQ(bus.engine().unlisten(), 0);
            }
            // The drive still answers to its address, so LISTEN succeeds; the refusal appears only
            // at the first data byte.
            ASSERT_EQ(bus.engine().listen(device, 5), 0);
            const Bytes data = bytes_of("REFUSED");
            // The result is the number of bytes taken, none of the seven here, and the cause is in
            // last_error.
            EXPECT_EQ(bus.engine().write(data.data(), data.size()), 0) << (opened ? "open for reading" : "not open");
            EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
            bus.engine().unlisten();
            if (opened)
                bus.engine().close(device, 5);
        }
    }
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST_F(IecSd2iec, BusResetReachesTheFirmwareOnlyWhenWired) {
    for (const bool wired : {false, true}) {
        SCOPED_TRACE(wired ? "wired" : "not wired");
        Keys keys = sd2iec_keys(cards.card(wired ? "wired.img" : "open.img"));
        keys["reset-wired8"] = wired ? "yes" : "no";
        SimBus bus(keys);
        // Reading the power-on message away first makes the later status telling: 73 again means
        // that the firmware restarted, 00 that it ran on.
        EXPECT_EQ(bus.status().substr(0, 3), "73,");
        // The reset succeeds for the host in both cases, so its result does not say whether a
        // drive saw it.
        EXPECT_EQ(bus.engine().reset(), 0);
        EXPECT_EQ(bus.status().substr(0, 3), wired ? "73," : "00,");
    }
}

TEST_F(IecSd2iec, BesideASimulated1541) {
    ScratchImage disk;
    Keys keys = sd2iec_keys(cards.card(), 9);
    keys["devices"] = "8,9";
    keys["image"] = disk.path();
    SimBus bus(keys);
    EXPECT_EQ(bus.status(8), "73,CBM DOS V2.6 1541,00,00\r");
    EXPECT_EQ(bus.status(9), "73,SD2IEC V1.0.0atentdead0,00,00\r");
    // Nobody has number 10. The status reads that follow show that the failed call left both
    // drives usable.
    EXPECT_NE(bus.engine().listen(10, 15), 0);
    EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
    EXPECT_EQ(bus.status(8), "00, OK,00,00\r");
    EXPECT_EQ(bus.status(9), "00, OK,00,00\r");
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST_F(IecSd2iec, SameInputsGiveTheSameTraceEveryRun) {
    std::string first;
    for (int run = 0; run < 2; ++run) {
        // Each run starts from a fresh copy, since anything the firmware wrote in the first run
        // could change the second.
        Keys keys = sd2iec_keys(cards.card("run" + std::to_string(run) + ".img"));
        keys["trace"] = cards.path("trace.vcd").string();
        {
            // The inner block destroys the bus before the trace is read, so the file is complete
            // by then.
            SimBus bus(keys);
            bus.status();
            bus.read_file("$");
        }
        std::ifstream in(cards.path("trace.vcd"), std::ios::binary);
        const std::string trace((std::istreambuf_iterator<char>(in)), {});
        if (run == 0)
            first = trace;
        else
            EXPECT_TRUE(trace == first);
        // Two empty traces would also be equal; this rules them out.
        EXPECT_GT(trace.size(), 1000u);
    }
}

TEST_F(IecSd2iec, BadSettingsSayWhichKeyAndWhy) {
    const std::string card = cards.card();
    const struct {
        std::string key, value, says;
    } cases[] = {
        {"kind8", "sd2icc", "kind8 \"sd2icc\" is not a kind of device (known: vdrive, sd2iec, 1541-chip)"},
        {"firmware8", "/nonexistent/sd2iec.elf", "firmware \"/nonexistent/sd2iec.elf\" cannot be read"},
        {"card8", "/nonexistent/sd.img", "card \"/nonexistent/sd.img\" cannot be opened"},
        {"card8", "", "no card: name an SD card image"},
        {"peer-library", "/nonexistent/libpeer.so", "cannot load the firmware peer library /nonexistent/libpeer.so"},
        {"readonly8", "maybe", "readonly8 \"maybe\" is neither yes nor no"},
        {"devices", "12", "device numbers 8 to 11"},
    };
    for (const auto &c : cases) {
        Keys keys = sd2iec_keys(card);
        if (c.key == "devices") {
            // Every key is built for number 12, so the device number is the only thing wrong.
            keys = sd2iec_keys(card, 12);
        } else {
            keys[c.key] = c.value;
        }
        std::string reason;
        // The bus is opened directly, because the test needs the null result and the reason text.
        // A key that is absent gives nullopt, which differs from one that is present with an empty
        // value.
        auto bus = open_bus(
            [&](const char *key) -> std::optional<std::string> {
                auto found = keys.find(key);
                return found == keys.end() ? std::nullopt : std::optional(found->second);
            },
            &reason);
        EXPECT_FALSE(bus) << c.key;
        // Only part of the reason has to match, so it may carry more text around the expected
        // words.
        EXPECT_NE(reason.find(c.says), std::string::npos) << c.key << ": " << reason;
    }
}

} // namespace
} // namespace iec_test
