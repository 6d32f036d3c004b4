// The disk mechanism: the bytes the read logic frames off a turning track
// (at its own density and another), byte-ready timing per zone, SYNC,
// the stepper, the motor, write mode and empty positions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "emu/c1541/mechanism.h"
#include "media/g64.h"

namespace {

using vestrik::emu::Cycle;
using vestrik::emu::never;
using vestrik::emu::c1541::Mechanism;
using namespace vestrik::media;

constexpr std::uint8_t motor = 0x04, led = 0x08;
constexpr std::uint8_t zone_bits(int zone) { return static_cast<std::uint8_t>(zone << 5); }
// The coil of a position: full tracks on even positions.
constexpr std::uint8_t coil(int position) { return static_cast<std::uint8_t>(position & 3); }

G64Image disk(unsigned seed, std::vector<std::vector<std::uint8_t>> *sectors_out = nullptr) {
    std::mt19937 random(seed);
    G64Image image;
    for (int t = 1; t <= 35; ++t) {
        std::vector<std::uint8_t> sectors(static_cast<std::size_t>(zone_of_track(t).sectors) * 256);
        for (auto &b : sectors) b = static_cast<std::uint8_t>(random());
        image.positions[static_cast<std::size_t>((t - 1) * 2)] = encode_track(t, sectors, {}, DiskId{'I', 'D'});
        if (sectors_out) sectors_out->push_back(sectors);
    }
    return image;
}

struct Ready {
    Cycle at;
    std::uint8_t byte;
};

// Every byte ready in (from, to] with the byte the electronics then give.
std::vector<Ready> capture(Mechanism &m, Cycle from, Cycle to) {
    std::vector<Ready> out;
    m.advance(from);
    for (;;) {
        const Cycle at = m.next_byte_ready(to);
        if (at == never || at > to) break;
        m.advance(at);
        out.push_back({at, m.data(at)});
    }
    m.advance(to);
    return out;
}

// A track as a raw capture gives it: the framed bytes, and a run of five
// $FF where byte ready paused for a sync (a pause of 16 bit cells or more).
GcrTrack track_from(const std::vector<Ready> &readies, Cycle byte_time, int zone) {
    GcrTrack track;
    track.zones = {static_cast<std::uint8_t>(zone)};
    for (std::size_t i = 0; i < readies.size(); ++i) {
        if (i > 0 && readies[i].at - readies[i - 1].at >= 2 * byte_time)
            track.bytes.insert(track.bytes.end(), 5, 0xFF);
        track.bytes.push_back(readies[i].byte);
    }
    return track;
}

// A mechanism with the motor on and the head stepped to `position` by
// cycle 350,000 at the latest.
Mechanism spinning(const G64Image &image, int position, int zone) {
    Mechanism m;
    m.insert(&image, false, 0);
    // Walk the head there one half-track at a time, as a program would.
    int at = m.position();
    Cycle now = 1;
    m.set_port(static_cast<std::uint8_t>(motor | coil(at) | zone_bits(zone)), now);
    while (at != position) {
        at += position > at ? 1 : -1;
        now += 4000;
        m.set_port(static_cast<std::uint8_t>(motor | coil(at) | zone_bits(zone)), now);
    }
    EXPECT_EQ(m.position(), position);
    return m;
}

// One turn and a bit of each zone's track read at its density: every
// header and data block comes out whole, and the capture decodes to the
// sectors.
TEST(Mechanism, ReadsTracksOfEveryZoneByteForByte) {
    std::vector<std::vector<std::uint8_t>> sectors;
    const G64Image image = disk(1, &sectors);
    struct Row {
        int track;
        Cycle byte_time;
    };
    for (const Row row : {Row{1, 26}, Row{18, 28}, Row{25, 30}, Row{35, 32}}) {
        const int zone = zone_of_track(row.track).zone;
        Mechanism m = spinning(image, (row.track - 1) * 2, zone);
        const Cycle start = 1'000'000;
        const auto readies = capture(m, start, start + 220'000);
        // Inside blocks byte ready comes every 8 bit cells (the cell a bit
        // stretched so that the track fills one turn).
        std::size_t regular = 0;
        for (std::size_t i = 1; i < readies.size(); ++i) {
            const Cycle gap = readies[i].at - readies[i - 1].at;
            if (gap < 2 * row.byte_time) {
                EXPECT_TRUE(gap == row.byte_time || gap == row.byte_time + 1) << "gap " << gap;
                ++regular;
            }
        }
        EXPECT_GT(regular, static_cast<std::size_t>(zone_of_track(row.track).track_bytes * 9 / 10));
        const GcrTrack seen = track_from(readies, row.byte_time, zone);
        const auto decoded = decode_track(seen, row.track, zone_of_track(row.track).sectors, DiskId{'I', 'D'});
        for (int s = 0; s < zone_of_track(row.track).sectors; ++s) {
            EXPECT_EQ(decoded[s].code, error_ok) << "track " << row.track << " sector " << s;
            EXPECT_TRUE(std::equal(decoded[s].data.begin(), decoded[s].data.end(),
                                   sectors[static_cast<std::size_t>(row.track - 1)].begin() + s * 256));
        }
    }
}

TEST(Mechanism, SyncHoldsTheFramingAndShowsOnPb7) {
    const G64Image image = disk(2);
    Mechanism m = spinning(image, 0, 3);
    const auto readies = capture(m, 500'000, 520'000);
    // Find a pause: the sync is under the head in the middle of it.
    std::size_t pause = 0;
    for (std::size_t i = 1; i < readies.size(); ++i)
        if (readies[i].at - readies[i - 1].at > 100) {
            pause = i;
            break;
        }
    ASSERT_GT(pause, 0u);
    // The byte before the sync holds its first 8 ones; then 32 more and the
    // next byte's 8 bits: 40 cells, 130 µs.
    const Cycle length = readies[pause].at - readies[pause - 1].at;
    EXPECT_GE(length, 120u);
    EXPECT_LE(length, 140u);
    Mechanism again = spinning(image, 0, 3);
    again.advance(500'000);
    const Cycle middle = (readies[pause - 1].at + readies[pause].at) / 2;
    EXPECT_EQ(again.port_inputs(readies[pause - 1].at - 30) & Mechanism::sync_bit, Mechanism::sync_bit);
    EXPECT_EQ(again.port_inputs(middle) & Mechanism::sync_bit, 0);
    EXPECT_EQ(again.port_inputs(readies[pause].at + 2) & Mechanism::sync_bit, Mechanism::sync_bit);
    // The first byte after a sync starts the block: $52 (header) or $55 (data).
    EXPECT_TRUE(readies[pause].byte == 0x52 || readies[pause].byte == 0x55) << int(readies[pause].byte);
}

TEST(Mechanism, OtherDensitiesAndLongerTracks) {
    G64Image image = disk(3);
    // Track 1 read at zone 0: the cells come too fast for the clock.
    Mechanism wrong = spinning(image, 0, 0);
    const auto garbled = track_from(capture(wrong, 1'000'000, 1'220'000), 32, 0);
    const auto bad = decode_track(garbled, 1, 21, DiskId{'I', 'D'});
    int readable = 0;
    for (const auto &s : bad) readable += s.code == error_ok;
    EXPECT_EQ(readable, 0);
    // Track 2 stretched to 7928 bytes (a slower drive wrote it): the cells
    // are shorter, the clock restarts at every 1, and it still reads.
    GcrTrack &longer = *image.positions[2];
    longer.bytes.resize(7928, 0x55);
    Mechanism m = spinning(image, 2, 3);
    const auto readies = capture(m, 1'000'000, 1'220'000);
    const auto decoded = decode_track(track_from(readies, 26, 3), 2, 21, DiskId{'I', 'D'});
    for (int s = 0; s < 21; ++s) EXPECT_EQ(decoded[s].code, error_ok) << "sector " << s;
}

TEST(Mechanism, StepperMovesByNeighbouringCoilsWhileTheMotorRuns) {
    const G64Image image = disk(4);
    struct Step {
        std::uint8_t port;
        int position;
    };
    Mechanism m;
    m.insert(&image, false, 0);
    ASSERT_EQ(m.position(), 34); // track 18
    const Step steps[] = {
        {static_cast<std::uint8_t>(coil(35)), 34},         // motor off: the coils are not powered
        {static_cast<std::uint8_t>(motor | coil(35)), 35}, // motor on: pulled to the neighbour
        {static_cast<std::uint8_t>(motor | coil(36)), 36}, // inward
        {static_cast<std::uint8_t>(motor | coil(38)), 36}, // opposite coil: no move
        {static_cast<std::uint8_t>(motor | coil(37)), 37},
        {static_cast<std::uint8_t>(motor | coil(36)), 36}, // outward
        {static_cast<std::uint8_t>(motor | coil(35)), 35},
    };
    Cycle at = 10;
    for (const Step &s : steps) {
        m.set_port(s.port, at += 5000);
        EXPECT_EQ(m.position(), s.position) << "port " << int(s.port);
    }
    // Outward past track 1 the head stays at the stop; the coil sequence
    // then knocks it between 0 and 1 as it does a real drive's.
    int p = 35;
    for (int i = 0; i < 60; ++i) m.set_port(static_cast<std::uint8_t>(motor | coil(--p)), at += 5000);
    EXPECT_LE(m.position(), 1);
    m.set_port(static_cast<std::uint8_t>(motor | coil(0)), at += 5000);
    EXPECT_EQ(m.position(), 0);
    // Inward to the last position and no further.
    p = 0;
    for (int i = 0; i < 100; ++i) m.set_port(static_cast<std::uint8_t>(motor | coil(++p)), at += 5000);
    EXPECT_EQ(m.position(), Mechanism::last_position);
    EXPECT_FALSE(m.led_on());
    m.set_port(static_cast<std::uint8_t>(motor | led | coil(p)), at += 5000);
    EXPECT_TRUE(m.led_on());
}

// The disk stops with the motor and turns on from where it stopped: after a
// stop the next header comes as late as it would have come without one.
TEST(Mechanism, MotorStopKeepsThePlaceOnTheTrack) {
    const G64Image image = disk(5);
    auto first_header_after = [](const std::vector<Ready> &r) -> Cycle {
        for (std::size_t i = 1; i < r.size(); ++i)
            if (r[i].at - r[i - 1].at > 100 && r[i].byte == 0x52) return r[i].at;
        return never;
    };
    const Cycle stop = 1'020'000;
    Mechanism running = spinning(image, 0, 3);
    const Cycle due = first_header_after(capture(running, stop, stop + 20'000));
    ASSERT_NE(due, never);

    Mechanism m = spinning(image, 0, 3);
    m.advance(stop);
    m.set_port(coil(0) | zone_bits(3), stop);
    const auto idle = capture(m, stop, stop + 5000);
    ASSERT_GT(idle.size(), 2u);
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_EQ(idle[i].byte, 0x00) << "no flux with the disk stopped";
    EXPECT_NE(m.port_inputs(stop + 5000) & Mechanism::sync_bit, 0);
    const Cycle restart = stop + 2'000'000;
    m.set_port(motor | coil(0) | zone_bits(3), restart);
    const Cycle after = first_header_after(capture(m, restart, restart + 20'000));
    ASSERT_NE(after, never);
    EXPECT_NEAR(static_cast<double>(after - restart), static_cast<double>(due - stop), 2.0);
}

// Hours with nobody looking cost nothing, and the head reads on as before.
TEST(Mechanism, LongIdleSpansPassInWholeTurns) {
    std::vector<std::vector<std::uint8_t>> sectors;
    const G64Image image = disk(8, &sectors);
    Mechanism m = spinning(image, 0, 3);
    const Cycle hours = 3ull * 3600 * 1'000'000;
    const auto readies = capture(m, hours, hours + 220'000);
    const auto decoded = decode_track(track_from(readies, 26, 3), 1, 21, DiskId{'I', 'D'});
    for (int s = 0; s < 21; ++s) EXPECT_EQ(decoded[s].code, error_ok) << "sector " << s;
    EXPECT_LT(m.bytes_read(), 40'000u);
}

TEST(Mechanism, WriteModeClocksBytesAndLeavesTheDisk) {
    std::vector<std::vector<std::uint8_t>> sectors;
    const G64Image image = disk(6, &sectors);
    Mechanism m = spinning(image, 0, 3);
    m.set_read_mode(false, 400'000);
    const auto written = capture(m, 400'000, 410'000);
    ASSERT_GT(written.size(), 300u);
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i].at - written[i - 1].at, 26u);
    EXPECT_NE(m.port_inputs(410'000) & Mechanism::sync_bit, 0) << "SYNC reads 1 while writing";
    EXPECT_EQ(m.bytes_written(), written.size());
    m.set_read_mode(true, 410'000);
    const auto decoded = decode_track(track_from(capture(m, 500'000, 720'000), 26, 3), 1, 21, DiskId{'I', 'D'});
    for (int s = 0; s < 21; ++s) EXPECT_EQ(decoded[s].code, error_ok);
}

TEST(Mechanism, EmptyPositionsAndNoDisk) {
    const G64Image image = disk(7);
    Mechanism half = spinning(image, 1, 3); // track 1.5: a $55 fill
    const auto fill = capture(half, 400'000, 600'000);
    ASSERT_FALSE(fill.empty());
    for (std::size_t i = 1; i < fill.size(); ++i) ASSERT_LT(fill[i].at - fill[i - 1].at, 30u) << "no sync";
    for (const Ready &r : fill) EXPECT_TRUE(r.byte == 0x55 || r.byte == 0xAA) << int(r.byte);

    Mechanism none;
    none.set_port(motor | zone_bits(3), 1);
    for (const Ready &r : capture(none, 100, 10'000)) EXPECT_EQ(r.byte, 0x00);
    EXPECT_NE(none.port_inputs(10'000) & Mechanism::write_protect_bit, 0);
    none.insert(&image, true, 10'001);
    EXPECT_EQ(none.port_inputs(10'002) & Mechanism::write_protect_bit, 0) << "0 = protected";
}

} // namespace
