// Two drives, as two processes would be, on one image file: each operation
// holds the image's lock and sees what the other wrote, nothing is written
// through a link at the journal's name, two saves of one name leave one
// file; and an image without write bits is protected for root too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <unistd.h>

#include "dos/disk.h"
#include "dos/drive.h"
#include "media/disk_image.h"

namespace vestrik::dos {
namespace {

namespace fs = std::filesystem;

class DiskSharing : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vdrive-sharing-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        image = (directory / "disk.d64").string();
        const DiskImage blank = DiskImage::blank(geometry::standard(geometry::Kind::d64), false);
        std::ofstream(image, std::ios::binary)
            .write(reinterpret_cast<const char *>(blank.bytes().data()), static_cast<std::streamsize>(blank.bytes().size()));
        first.mount(image, false);
        second.mount(image, false);
        ASSERT_TRUE(first.ready());
        ASSERT_TRUE(second.ready());
    }
    void TearDown() override { fs::remove_all(directory); }

    static void mark(Disk &disk, int track, uint8_t value) {
        const Disk::Operation operation(disk);
        disk.image().sector({track, 0})[0] = value;
        ASSERT_EQ(disk.commit().code, ok);
    }
    static uint8_t marked(Disk &disk, int track) {
        const Disk::Operation operation(disk);
        return disk.image().sector({track, 0})[0];
    }

    fs::path directory;
    std::string image;
    Disk first;
    Disk second;
};

TEST_F(DiskSharing, EachOperationSeesWhatTheOtherWrote) {
    mark(first, 1, 0x11);
    // The second drive read the image before; its change must not undo the
    // first one's.
    mark(second, 2, 0x22);
    EXPECT_EQ(marked(first, 2), 0x22);
    EXPECT_EQ(marked(first, 1), 0x11);
    mark(first, 3, 0x33);
    EXPECT_EQ(marked(second, 1), 0x11);
    EXPECT_EQ(marked(second, 3), 0x33);
}

TEST_F(DiskSharing, AnOperationWaitsForTheOtherDrivesOperation) {
    std::future<uint8_t> waiting;
    {
        const Disk::Operation holding(first);
        waiting = std::async(std::launch::async, [this] { return marked(second, 5); });
        EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        first.image().sector({5, 0})[0] = 0x55;
        ASSERT_EQ(first.commit().code, ok);
    }
    EXPECT_EQ(waiting.get(), 0x55);
}

TEST_F(DiskSharing, WhatLiesAtTheJournalsNameIsNeverFollowed) {
    // A link someone put at the journal's name.
    std::ofstream(directory / "victim") << "not yours";
    fs::create_symlink(directory / "victim", image + ".vestrik-journal");
    mark(first, 1, 0x11);
    mark(second, 2, 0x22);
    // Two sectors far apart at once: through the journal.
    {
        const Disk::Operation operation(first);
        first.image().sector({3, 0})[0] = 0x33;
        first.image().sector({30, 0})[0] = 0x44;
        ASSERT_EQ(first.commit().code, ok);
    }
    EXPECT_EQ(marked(second, 30), 0x44);
    EXPECT_EQ(marked(first, 2), 0x22);
    std::ifstream victim(directory / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not yours");
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(directory))
        ++files;
    EXPECT_EQ(files, 2) << "a temporary file or a journal stayed behind";
}

// One drive's talk: the status line without its carriage return.
std::string status_of(Drive &drive) {
    drive.talk(8, 15);
    uint8_t text[64];
    const int got = drive.raw_read(text, sizeof text);
    drive.untalk();
    return std::string(reinterpret_cast<const char *>(text), got > 0 ? static_cast<std::size_t>(got - 1) : 0);
}

void send(Drive &drive, int secondary, const std::string &bytes, bool opening = false) {
    opening ? drive.open(8, secondary) : drive.listen(8, secondary);
    drive.raw_write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    drive.unlisten();
}

// Two drives save one name at once: both OPENs find it free; the second
// CLOSE finds the first file and is refused (with "@": replaces it), and
// no block of the refused one is taken.
TEST_F(DiskSharing, TwoDrivesSavingOneNameLeaveOneFile) {
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "@" : "plain");
        DriveSettings settings;
        settings.image = image;
        Drive one(settings), two(settings);
        send(one, 15, "N:TWICE,TW");
        ASSERT_EQ(status_of(one), "00, OK,00,00");
        send(one, 2, "SAME,S,W", true);
        send(two, 3, std::string(replace ? "@0:" : "") + "SAME,S,W", true);
        ASSERT_EQ(status_of(one), "00, OK,00,00");
        ASSERT_EQ(status_of(two), "00, OK,00,00");
        send(one, 2, std::string(3000, 'a'));
        send(two, 3, std::string(700, 'b'));
        one.close(8, 2);
        two.close(8, 3);
        EXPECT_EQ(status_of(one), "00, OK,00,00");
        EXPECT_EQ(status_of(two), replace ? "00, OK,00,00" : "63,FILE EXISTS,00,00");
        const Disk::Operation operation(one.disk());
        std::vector<Entry> entries;
        ASSERT_EQ(read_directory(one.disk().image(), &entries).code, ok);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].blocks, replace ? 3 : 12);
        EXPECT_EQ(one.disk().image().blocks_free(), 664 - entries[0].blocks);
    }
}

TEST_F(DiskSharing, AnImageWithoutWriteBitsIsProtectedForRootToo) {
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Disk disk;
    disk.mount(image, false);
    ASSERT_TRUE(disk.ready());
    EXPECT_TRUE(disk.write_protected());
    EXPECT_EQ(disk.check_writable().code, write_protect_on);
}

} // namespace
} // namespace vestrik::dos
