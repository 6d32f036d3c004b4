// A process killed while it writes to the disk leaves a sound image: the
// file holds the disk as it was after some complete operation, with every
// file whole and the BAM matching the directory.
//
// VDRIVE_KILLS sets the number of kills (the default keeps CI short).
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

// Writes forever, telling the parent through progress after each operation.
[[noreturn]] void keep_writing(VirtualDrive &drive, unsigned seed, int progress) {
    for (unsigned i = 0;; ++i) {
        const unsigned stamp = seed * 100000 + i;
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
            drive.write_block(18, 10 + static_cast<int>(i % 9), pattern(256, stamp));
            break;
        }
        const char done = 1;
        if (::write(progress, &done, 1) != 1)
            ::_exit(1);
    }
}

TEST(VdriveCrashSafety, KilledWriterLeavesASoundImage) {
    const char *text = std::getenv("VDRIVE_KILLS");
    const int kills = text && *text ? std::atoi(text) : 40;
    VirtualDrive drive({{"image", "disk.d64"}});
    ASSERT_EQ(drive.run("N:CRASH,CS"), "00, OK,00,00");
    std::mt19937 random(11);
    int changed = 0;
    Listing last;
    for (int kill = 0; kill < kills; ++kill) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(progress[0]);
            // The child's own driver on the same configuration and image.
            VirtualDrive writer{VirtualDrive::Reuse{}};
            keep_writing(writer, static_cast<unsigned>(kill + 1), progress[1]);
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
        ASSERT_EQ(fs::file_size(drive.file("disk.d64")), 174848u);
        ASSERT_EQ(drive.run("I"), "00, OK,00,00");
        const Listing before = parse_listing(drive.read_file("$"));
        ASSERT_EQ(drive.status(), "00, OK,00,00");
        changed += before.lines != last.lines;
        last = before;
        for (const auto &[name, blocks] : before.files) {
            const Bytes data = drive.read_file(name);
            EXPECT_TRUE(whole(data)) << name;
            EXPECT_EQ(static_cast<int>((data.size() + 253) / 254), blocks) << name;
        }
        // Validation finds nothing to change: no block lost, none shared.
        ASSERT_EQ(drive.run("V"), "00, OK,00,00");
        EXPECT_EQ(parse_listing(drive.read_file("$")).blocks_free, before.blocks_free);
    }
    std::printf("[ kills    ] %d kills, the disk had changed after %d of them\n", kills, changed);
    EXPECT_GT(changed, 0);
}

} // namespace
