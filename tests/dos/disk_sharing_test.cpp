// Two drives, as two processes would be, on one image file: each operation
// holds the image's lock, sees what the other wrote, and writes a temporary
// file of its own; and an image without write bits is protected for root too.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <unistd.h>

#include "dos/disk.h"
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
