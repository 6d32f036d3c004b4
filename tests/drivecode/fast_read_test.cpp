// The readers end to end: the library's drive programs on the chip-level
// 1541 of the simulated bus (kind=1541-chip), against the D64 it has in;
// the sector reader also with the faults wires can have between the host's
// reads and the drive (spikes, bursts of wrong reads, lines that cannot be
// read for a while): the same sectors, never a wrong one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>
#include <random>
#include <string>

#include "tool_runner.h"
#include "vestrik.h"
#include "vestrik_drivecode.h"
#include "drivecode/fast_reader.h"
#include "media/g64.h"
#include "build_tree.h"

namespace vestrik::drivecode {
namespace {

using tool::testing::Bytes;
using tool::testing::ToolHome;
using tool::testing::write_bytes;

using vestrik::testing::build_dir;

// The tests compute a D64 image, give it to a simulated drive, read it back with the library's
// readers and compare the result with that same image. Chip writes the image and the plugin
// configuration and opens the handle the readers work on, so it has to outlive them. Sectors are
// read once through the C interface and once through FastReader, whose lines are then wrapped in
// FaultyLines to spoil some of the host's reads. Raw tracks are compared with the GCR the media
// library makes from the D64. The sector counts here decide each offset into the image.
constexpr int sectors_of(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

// Needs at least 18 tracks, as the ID is written into track 18. With 35 there are 357 + 133 + 108
// + 85 = 683 sectors, or 174848 bytes. Within a sector the bytes step by 31, and each sector
// starts 7 higher than the one before (0, 7, 14), so a sector mixed up with its neighbour shows.
// The pattern repeats after 256 sectors.
Bytes sample_d64(int tracks = 35) {
    int total = 0;
    for (int t = 1; t <= tracks; ++t)
        total += sectors_of(t);
    Bytes image(static_cast<std::size_t>(total) * 256);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>((i * 31 + i / 256 * 7) & 0xFF);
    // The BAM sector's ID.
    const std::size_t bam = 357 * 256;
    // 17 tracks of 21 sectors make the 357 sectors before track 18, sector 0. The tests pass the
    // same two letters to the readers as the expected ID.
    image[bam + 0xA2] = 'A';
    image[bam + 0xA3] = 'B';
    return image;
}

struct Chip {
    // Declared before the handle and destroyed after the destructor's body, so the driver is
    // closed while the home still exists.
    ToolHome home;
    cbm_handle handle = nullptr;
    explicit Chip(const Bytes &d64) {
        write_bytes(home.file("disk.d64"), d64);
        home.write_configuration("[plugins]\ndefault=iec\n\n[iec]\nlocation=" + build_dir() +
                                 "/lib/libvestrik-iec.so\nlines=sim\nkind=1541-chip\nimage=" +
                                 home.file("disk.d64").string() + "\n");
        // Must be set before the open below, which is to find this configuration. It stays set for
        // the process; the next Chip replaces it.
        setenv("VESTRIK_HOME", home.path().c_str(), 1);
        char why[256] = "";
        // The comma expression fills the buffer before it is streamed, and only when the check
        // fails. ASSERT cannot be used in a constructor, so a failed open does not stop the test
        // here.
        EXPECT_EQ(cbm_driver_open_ex(&handle, nullptr), 0) << (vestrik_driver_error(why, sizeof why), why);
    }
    ~Chip() { cbm_driver_close(handle); }
    long long clock() {
        using Clock = long long (*)(cbm_handle);
        // The clock is looked up by name in the loaded plugin. Without it all times are 0: the
        // printed durations mean nothing then, but no check depends on them.
        const auto f = reinterpret_cast<Clock>(cbm_get_plugin_function_address("vestrik_iec_clock_ns"));
        return f ? f(handle) : 0;
    }
};

TEST(FastRead, EveryTrackAsTheImageHasIt) {
    const Bytes d64 = sample_d64();
    Chip chip(d64);
    vestrik_fast_reader *reader = nullptr;
    vestrik_disk_status status{};
    const long long start = chip.clock();
    ASSERT_EQ(vestrik_fast_reader_open(chip.handle, 8, &reader, &status), VESTRIK_DISK_OK) << status.text;
    const long long opened = chip.clock();
    const unsigned char id[2] = {'A', 'B'};
    // Runs on through all tracks, as a D64 holds its sectors one after another without gaps.
    std::size_t offset = 0;
    for (int track = 1; track <= 35; ++track) {
        // 21 is the largest count sectors_of gives, so the array fits each track.
        vestrik_fast_sector sectors[21];
        ASSERT_EQ(vestrik_fast_reader_read_track(reader, track, sectors_of(track), id, 2, sectors, nullptr, nullptr,
                                                 &status),
                  VESTRIK_DISK_OK)
            << "track " << track << ": " << status.text;
        for (int s = 0; s < sectors_of(track); ++s, offset += 256) {
            ASSERT_EQ(sectors[s].code, 0) << track << "/" << s;
            ASSERT_TRUE(std::equal(sectors[s].data, sectors[s].data + 256, d64.begin() + static_cast<std::ptrdiff_t>(offset)))
                << track << "/" << s;
        }
    }
    const long long read = chip.clock();
    EXPECT_EQ(vestrik_fast_reader_close(reader, &status), VESTRIK_DISK_OK) << status.text;
    std::printf("upload and start %.2f s, tracks %.2f s\n", (opened - start) / 1e9, (read - opened) / 1e9);
}

// The host's reads of the lines with faults in them: now and then one
// read sees DATA the other way (a spike), or a run of reads all see it so
// (a burst: reads that agree and are wrong), or the lines cannot be read
// for a run of reads (an adapter that drops out).
struct WireFaults {
    unsigned spike_every = 0; // on average once in that many reads; 0: never
    unsigned burst_every = 0;
    // Counts the read that starts the burst, so it must be at least 1 when bursts are on: read()
    // subtracts 1 from it, and an unsigned 0 would wrap to a burst without a practical end. The
    // same holds for dropout_reads.
    unsigned burst_reads = 0;
    unsigned dropout_every = 0;
    unsigned dropout_reads = 0;
    unsigned seed = 1;
};

// Counts faults, not spoilt reads: a burst of 9 reads adds one.
struct FaultCounts {
    int spikes = 0, bursts = 0, dropouts = 0;
};

// Only read() is spoilt; time, driving and wait_until go straight to the wrapped lines.
class FaultyLines final : public Lines {
  public:
    // The counts are kept by reference, since the reader owns this object and the test looks at
    // them afterwards; they must outlive it.
    FaultyLines(std::unique_ptr<Lines> lines, const WireFaults &faults, FaultCounts &counts)
        : lines_(std::move(lines)), faults_(faults), counts_(counts), random_(faults.seed) {}
    Nanoseconds now() override { return lines_->now(); }
    void drive(int assert_mask, int release_mask) override { lines_->drive(assert_mask, release_mask); }
    int wait_until(int mask, int state, Nanoseconds deadline) override {
        return lines_->wait_until(mask, state, deadline);
    }
    int read() override {
        // The wrapped lines are read even when the result is thrown away, so they still see each
        // read of the reader.
        const int lines = lines_->read();
        // A fault that is running goes first and draws no random number, so faults do not overlap.
        // With burst_reads = 9 the first wrong read sets wrong_ to 8, and the next 8 reads come
        // through here.
        if (wrong_ > 0) {
            --wrong_;
            return lines ^ data_line;
        }
        if (gone_ > 0) {
            --gone_;
            return -1;
        }
        if (happens(faults_.burst_every)) {
            ++counts_.bursts;
            wrong_ = faults_.burst_reads - 1;
            return lines ^ data_line;
        }
        if (happens(faults_.dropout_every)) {
            ++counts_.dropouts;
            gone_ = faults_.dropout_reads - 1;
            return -1;
        }
        if (happens(faults_.spike_every)) {
            ++counts_.spikes;
            return lines ^ data_line;
        }
        return lines;
    }

  private:
    // Testing for 0 first avoids a division by zero and leaves the generator alone, so a kind that
    // is off does not shift the sequence of the others.
    bool happens(unsigned every) { return every != 0 && random_() % every == 0; }

    std::unique_ptr<Lines> lines_;
    WireFaults faults_;
    FaultCounts &counts_;
    std::mt19937 random_;
    unsigned wrong_ = 0;
    unsigned gone_ = 0;
};

TEST(FastRead, WireFaultsCostRetriesNeverAWrongSector) {
    const Bytes d64 = sample_d64();
    const struct {
        const char *name;
        WireFaults faults;
    } cases[] = {
        {"spikes", {.spike_every = 500, .seed = 3}},
        {"bursts", {.burst_every = 20000, .burst_reads = 9, .seed = 4}},
        {"bursts of other lengths", {.burst_every = 10000, .burst_reads = 16, .seed = 5}},
        {"dropouts", {.dropout_every = 100000, .dropout_reads = 3, .seed = 6}},
        {"long dropouts", {.dropout_every = 50000, .dropout_reads = 40, .seed = 7}},
    };
    for (const auto &c : cases) {
        Chip chip(d64);
        // Declared before the reader, so it is destroyed after the lines that refer to it.
        FaultCounts counts;
        FastReader reader(chip.handle, 8, std::make_unique<FaultyLines>(plugin_lines(chip.handle), c.faults, counts));
        vestrik_disk_status status{};
        ASSERT_EQ(reader.open(status), VESTRIK_DISK_OK) << c.name << ": " << status.text;
        const std::uint8_t id[2] = {'A', 'B'};
        int retried = 0;
        // Covers each sector count: 21 on tracks 1 and 9, 19 on 18 and 24, 18 on 30, 17 on 35.
        for (const int track : {1, 9, 18, 24, 30, 35}) {
            SectorResult results[21];
            ASSERT_EQ(reader.read_track(track, sectors_of(track), id, 3, results, nullptr, nullptr, status),
                      VESTRIK_DISK_OK)
                << c.name << ", track " << track << ": " << status.text;
            // The tracks are not consecutive, so the offset is summed afresh: track 9 starts at 8
            // * 21 * 256 = 43008.
            std::size_t offset = 0;
            for (int t = 1; t < track; ++t)
                offset += static_cast<std::size_t>(sectors_of(t)) * 256;
            for (int s = 0; s < sectors_of(track); ++s, offset += 256) {
                EXPECT_EQ(results[s].code, 0) << c.name << ": " << track << "/" << s;
                EXPECT_TRUE(std::equal(results[s].data.begin(), results[s].data.end(),
                                       d64.begin() + static_cast<std::ptrdiff_t>(offset)))
                    << c.name << ": a wrong sector " << track << "/" << s;
                retried += results[s].attempts > 1;
            }
        }
        EXPECT_EQ(reader.close(status), VESTRIK_DISK_OK) << c.name << ": " << status.text;
        // Without this a case in which no fault fell would pass and show nothing.
        EXPECT_GT(counts.spikes + counts.bursts + counts.dropouts, 0) << c.name;
        std::printf("%s: %d spikes, %d bursts, %d dropouts; %d replies failed their check, %d link faults, "
                    "%d restarts, %d sectors read again\n",
                    c.name, counts.spikes, counts.bursts, counts.dropouts, reader.session().bad_sums(),
                    reader.session().link_faults(), reader.session().restarts(), retried);
    }
}

TEST(RawRead, EachZonesTrackComesBackAsItIsOnTheDisk) {
    const Bytes d64 = sample_d64();
    std::string why;
    const auto disk = media::g64_from_d64(d64, &why);
    ASSERT_TRUE(disk) << why;
    Chip chip(d64);
    vestrik_raw_reader *reader = nullptr;
    vestrik_disk_status status{};
    ASSERT_EQ(vestrik_raw_reader_open(chip.handle, 8, &reader, &status), VESTRIK_DISK_OK) << status.text;
    std::vector<unsigned char> buffer(16384);
    // One track for each sector count, and the last track.
    for (const int track : {1, 18, 25, 31, 35}) {
        const long long start = chip.clock();
        std::size_t length = 0;
        // The track goes in doubled, so track 18 is passed as 36.
        ASSERT_EQ(vestrik_raw_reader_read_track(reader, track * 2, -1, buffer.data(), buffer.size(), &length, nullptr, nullptr,
                                                &status),
                  VESTRIK_DISK_OK)
            << track << ": " << status.text;
        const auto &expected = disk->track(track)->bytes;
        EXPECT_EQ(length, expected.size()) << track;
        // Compares from byte 0 without trying a rotation, so the reader must also start the track
        // where the encoded one starts. Stopping at the shorter length keeps both indexes in
        // range, and the failure message can name the first byte that differs.
        std::size_t first = 0;
        while (first < std::min(length, expected.size()) && buffer[first] == expected[first])
            ++first;
        EXPECT_EQ(first, expected.size()) << "track " << track << " differs from byte " << first;

        std::printf("track %d: %zu bytes in %.2f s\n", track, length, (chip.clock() - start) / 1e9);
    }
    EXPECT_EQ(vestrik_raw_reader_close(reader, &status), VESTRIK_DISK_OK) << status.text;
}

} // namespace
} // namespace vestrik::drivecode
