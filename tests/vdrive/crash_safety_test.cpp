// A process killed while it writes to the disk leaves a sound image: after
// file saves, scratches and raw block writes, and after formats, the file
// holds the disk as it was after some complete command, with every file
// whole and the BAM matching the directory (validation changes nothing, and
// cc1541 finds a D64 valid); after a disk written block by block (as
// imgwrite does), every sector holds its old bytes or its new ones.
//
// VDRIVE_KILLS sets the number of kills per case (the default keeps CI short).
#include "vdrive_fixture.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using namespace vdrive_test;

namespace {

// File contents that say which seed made them, so any whole version of a
// file can be checked.
Bytes stamped(unsigned seed) {
    Bytes data = pattern(200 + seed % 3000, seed);
    for (int i = 0; i < 4; ++i)
        data.insert(data.begin() + i, static_cast<uint8_t>(seed >> (8 * i)));
    return data;
}

bool whole(const Bytes &data) {
    if (data.size() < 4)
        return false;
    const unsigned seed = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<unsigned>(data[3]) << 24);
    return data == stamped(seed);
}

// A sector of a disk written block by block: the round's stamp and the
// sector's number ahead of bytes made from both.
Bytes stamped_sector(unsigned stamp, int index) {
    Bytes data = pattern(250, stamp * 7919u + static_cast<unsigned>(index));
    const uint8_t head[6] = {static_cast<uint8_t>(stamp),       static_cast<uint8_t>(stamp >> 8),
                             static_cast<uint8_t>(stamp >> 16), static_cast<uint8_t>(stamp >> 24),
                             static_cast<uint8_t>(index),       static_cast<uint8_t>(index >> 8)};
    data.insert(data.begin(), head, head + 6);
    return data;
}

bool whole_sector(const uint8_t *bytes, int index) {
    const unsigned stamp = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<unsigned>(bytes[3]) << 24);
    const Bytes expected = stamped_sector(stamp, index);
    return std::equal(expected.begin(), expected.end(), bytes);
}

struct Kind {
    const char *extension;
    std::size_t size;
    int sectors;
    int directory_track;
    int far_sector; // of nine on the directory track that no file and no entry here needs
};
constexpr Kind d64{"d64", 174848, 683, 18, 10};
constexpr Kind d81{"d81", 819200, 3200, 40, 20};

enum class Work { files, whole_disk, formats };

struct Case {
    const char *name;
    Work work;
    const Kind *kind;
};

// By name: gtest would otherwise print the struct's bytes, padding included
// (uninitialised under valgrind).
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Track and sector of the index-th sector in image order.
std::pair<int, int> sector_location(const Kind &kind, int index) {
    if (kind.extension == d81.extension)
        return {index / 40 + 1, index % 40};
    // D64: 21, 19, 18 and 17 sectors per track up to tracks 17, 24, 30, 35.
    static constexpr int zones[][2] = {{17, 21}, {24, 19}, {30, 18}, {35, 17}};
    int track = 1;
    for (const auto &zone : zones)
        while (track <= zone[0]) {
            if (index < zone[1])
                return {track, index};
            index -= zone[1];
            ++track;
        }
    return {0, 0};
}

void report(int progress) {
    const char done = 1;
    if (::write(progress, &done, 1) != 1)
        ::_exit(1);
}

// Writes forever, telling the parent through progress after each command.
[[noreturn]] void keep_writing(VirtualDrive &drive, const Case &c, unsigned seed, int progress) {
    for (unsigned i = 0;; ++i) {
        const unsigned stamp = seed * 100000 + i;
        if (c.work == Work::whole_disk) {
            // One channel for the whole disk, as imgwrite keeps it. The
            // header block stays: its version byte lets the DOS write.
            cbm_open(drive.handle(), device, 2, "#", 1);
            for (int index = 0; index < c.kind->sectors; ++index) {
                const auto [track, sector] = sector_location(*c.kind, index);
                if (track == c.kind->directory_track && sector == 0)
                    continue;
                drive.command("B-P:2 0");
                const Bytes data = stamped_sector(stamp, index);
                cbm_listen(drive.handle(), device, 2);
                cbm_raw_write(drive.handle(), data.data(), data.size());
                cbm_unlisten(drive.handle());
                drive.command("U2:2 0 " + std::to_string(track) + " " + std::to_string(sector));
            }
            // The blocks reach the file here, when the channel closes.
            cbm_close(drive.handle(), device, 2);
            report(progress);
            continue;
        }
        if (c.work == Work::formats && i % 6 == 0) {
            // Full and short formats in turn, with saves between them.
            drive.command(i % 12 == 0 ? "N:DISK" + std::to_string(i % 100) + ",ID" : "N:SHORT" + std::to_string(i % 7));
            report(progress);
            continue;
        }
        switch (i % 4) {
        case 0:
        case 1:
            drive.write_file("@0:F" + std::to_string(i % 5), stamped(stamp));
            break;
        case 2:
            drive.command("S:F" + std::to_string((i / 4) % 5));
            break;
        default:
            // Raw block writes go to the directory track's far sectors, which
            // the DOS never gives to a file and the five names here never
            // need for entries: a file's blocks elsewhere on the disk are
            // never written behind the DOS's back.
            drive.write_block(c.kind->directory_track, c.kind->far_sector + static_cast<int>(i % 9),
                              pattern(256, stamp));
            break;
        }
        report(progress);
    }
}

class VdriveCrashSafety : public ::testing::TestWithParam<Case> {};

// The image a kill left, as the drive and cc1541 see it.
void check_files(VirtualDrive &drive, const Kind &kind) {
    ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    const Listing before = parse_listing(drive.read_file("$"));
    ASSERT_EQ(drive.status(), "00, OK,00,00");
    for (const auto &[name, blocks] : before.files) {
        const Bytes data = drive.read_file(name);
        EXPECT_TRUE(whole(data)) << name;
        EXPECT_EQ(static_cast<int>((data.size() + 253) / 254), blocks) << name;
    }
    // Validation finds nothing to change: no block lost, none shared.
    ASSERT_EQ(drive.run("V"), "00, OK,00,00");
    EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, before.blocks_free);
#ifdef CC1541_PATH
    if (kind.extension == d64.extension) {
        // On a copy: cc1541 writes the image back.
        const fs::path copy = drive.file("copy.d64");
        fs::copy_file(drive.file(std::string("disk.") + kind.extension), copy, fs::copy_options::overwrite_existing);
        EXPECT_EQ(std::system((std::string(CC1541_PATH) + " -V '" + copy.string() + "' >/dev/null 2>&1").c_str()), 0)
            << "cc1541 finds the image valid";
    }
#endif
}

TEST_P(VdriveCrashSafety, KilledWriterLeavesASoundImage) {
    const Case &c = GetParam();
    const char *text = std::getenv("VDRIVE_KILLS");
    const int kills = text && *text ? std::atoi(text) : 40;
    const std::string image = std::string("disk.") + c.kind->extension;
    VirtualDrive drive({{"image", image}});
    ASSERT_EQ(drive.run("N:CRASH,CS"), "00, OK,00,00");
    std::mt19937 random(11);
    int changed = 0;
    Bytes last = read_host_file(drive.file(image));
    for (int kill = 0; kill < kills; ++kill) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            // The child's own driver on the same configuration and image.
            VirtualDrive writer{VirtualDrive::Reuse{}};
            keep_writing(writer, c, static_cast<unsigned>(kill + 1), progress[1]);
        }
        ::close(progress[1]);
        // Once the writer is under way, kill it at a random moment.
        char done = 0;
        const bool started = ::read(progress[0], &done, 1) == 1;
        ::usleep(random() % 15000);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(progress[0]);
        ASSERT_TRUE(started);

        SCOPED_TRACE("after kill " + std::to_string(kill));
        const Bytes now = read_host_file(drive.file(image));
        ASSERT_EQ(now.size(), c.kind->size);
        changed += now != last;
        if (c.work == Work::whole_disk) {
            for (int index = 0; index < c.kind->sectors; ++index) {
                const uint8_t *sector = now.data() + static_cast<std::size_t>(index) * 256;
                EXPECT_TRUE(std::equal(sector, sector + 256, last.data() + static_cast<std::size_t>(index) * 256) ||
                            whole_sector(sector, index))
                    << "sector " << index << " is torn";
            }
        } else {
            check_files(drive, *c.kind);
        }
        last = read_host_file(drive.file(image));
        if (HasFatalFailure() || (HasFailure() && kills > 100))
            return;
    }
    std::printf("[ kills    ] %d kills, the disk had changed after %d of them\n", kills, changed);
    EXPECT_GT(changed, 0);
    // A killed writer's journal, if any, was finished or dropped by the
    // drive that came after it; nothing else lies beside the image.
    ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    for (const auto &entry : fs::directory_iterator(drive.file("")))
        EXPECT_TRUE(entry.path().filename() == image || entry.path().filename() == "etc" ||
                    entry.path().filename() == "copy.d64")
            << entry.path() << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Writers, VdriveCrashSafety,
                         ::testing::Values(Case{"files_d64", Work::files, &d64}, Case{"files_d81", Work::files, &d81},
                                           Case{"whole_disk_d64", Work::whole_disk, &d64},
                                           Case{"whole_disk_d81", Work::whole_disk, &d81},
                                           Case{"formats_d64", Work::formats, &d64},
                                           Case{"formats_d81", Work::formats, &d81}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
