// The image file as a drive changes it: in place where one sector changed,
// through the journal beside it where several did, and what a journal left
// behind becomes: finished when it is whole and still fits, dropped when it
// is torn or a later change overtook it, applied in memory only where the
// file may not be written. Never written through a link at its name.
#include "media/image_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vestrik::media {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "image-file-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        path = (directory / "disk.d64").string();
        Bytes bytes(174848);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        save(path, bytes);
    }
    void TearDown() override {
        ::chmod(path.c_str(), 0644);
        fs::remove_all(directory);
    }

    static Bytes load(const fs::path &file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void save(const fs::path &file, const Bytes &bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Opens and reads the image as a drive does at the start of an operation.
    static DiskImage opened(ImageFile &file, const std::string &at) {
        EXPECT_EQ(file.lock(at, nullptr), ImageFile::Lock::held);
        auto content = file.read();
        EXPECT_TRUE(content.image);
        return *content.image;
    }
    // Sectors 20/0 and 30/3 changed: two places far apart, so the journal.
    static void change_two(DiskImage &image, uint8_t value) {
        image.sector({20, 0})[5] = value;
        image.sector({30, 3})[7] = value;
    }
    static std::size_t offset(const DiskImage &image, Location where) {
        return static_cast<std::size_t>(image.index(where)) * sector_size;
    }
    // A writer killed after places of its journaled change reached the
    // image: the journal lasts, the image holds those places new.
    void leave_journal(uint8_t value, std::size_t places_written = 0) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            static std::size_t stop_at;
            stop_at = places_written;
            ImageFile::before_journaled_place = [](std::size_t n) {
                if (n == stop_at)
                    ::_exit(0);
            };
            ImageFile file;
            DiskImage image = opened(file, path);
            change_two(image, value);
            (void)file.write(image);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer was not stopped";
        ASSERT_TRUE(fs::exists(journal()));
    }
    fs::path journal() const { return path + ".vestrik-journal"; }

    fs::path directory;
    std::string path;
};

TEST_F(ImageFileTest, OneSectorIsWrittenInPlaceAndSeveralThroughTheJournal) {
    fs::create_hard_link(path, directory / "other-name.d64");
    const Bytes before = load(path);
    ImageFile file;
    DiskImage image = opened(file, path);
    image.sector({17, 3})[0] = 0xEE;
    ASSERT_EQ(file.write(image), 0);
    change_two(image, 0x5A);
    ASSERT_EQ(file.write(image), 0);
    EXPECT_TRUE(file.crash_safe());
    file.unlock();

    Bytes expected = before;
    expected[offset(image, {17, 3})] = 0xEE;
    expected[offset(image, {20, 0}) + 5] = 0x5A;
    expected[offset(image, {30, 3}) + 7] = 0x5A;
    EXPECT_EQ(load(path), expected);
    // The same file, changed in place: its other name sees every change.
    EXPECT_EQ(load(directory / "other-name.d64"), expected);
    EXPECT_FALSE(fs::exists(journal()));
}

TEST_F(ImageFileTest, AWholeJournalIsFinishedByTheNextLock) {
    // Killed before the image was touched, and half way through it.
    for (const std::size_t written : {0u, 1u}) {
        SCOPED_TRACE(written);
        const Bytes before = load(path);
        leave_journal(static_cast<uint8_t>(0x70 + written), written);
        EXPECT_EQ(load(path)[(17 * 21 + 2 * 19) * 256 + 5] != before[(17 * 21 + 2 * 19) * 256 + 5], written == 1);
        ImageFile next;
        const DiskImage image = opened(next, path);
        EXPECT_EQ(image.sector({20, 0})[5], 0x70 + written);
        EXPECT_EQ(image.sector({30, 3})[7], 0x70 + written);
        EXPECT_EQ(load(path), image.bytes());
        EXPECT_FALSE(fs::exists(journal()));
    }
}

TEST_F(ImageFileTest, ATornOrOvertakenJournalIsDropped) {
    struct Case {
        const char *what;
        void (*spoil)(const fs::path &image, const fs::path &journal);
    };
    const Case cases[] = {
        {"torn", [](const fs::path &, const fs::path &journal) { fs::resize_file(journal, fs::file_size(journal) - 3); }},
        {"overtaken",
         [](const fs::path &image, const fs::path &) {
             // Another change of one of its places came after it.
             Bytes bytes = load(image);
             bytes[(17 * 21 + 2 * 19) * 256 + 5] = 0x99; // 20/0 byte 5
             save(image, bytes);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        leave_journal(0x33);
        c.spoil(path, journal());
        const Bytes spoiled = load(path);
        ImageFile next;
        opened(next, path);
        EXPECT_EQ(load(path), spoiled) << "a journal that does not fit was written";
        EXPECT_FALSE(fs::exists(journal()));
    }
}

TEST_F(ImageFileTest, AJournalIsOnlyReadWhereTheFileMayNotBeWritten) {
    const Bytes before = load(path);
    leave_journal(0x44);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    ImageFile reader;
    const DiskImage image = opened(reader, path);
    EXPECT_FALSE(reader.writable());
    EXPECT_EQ(image.sector({20, 0})[5], 0x44);
    EXPECT_EQ(load(path), before);
    EXPECT_TRUE(fs::exists(journal()));
}

TEST_F(ImageFileTest, NothingIsWrittenThroughALinkAtTheJournalsName) {
    save(directory / "victim", Bytes{'k', 'e', 'e', 'p'});
    fs::create_symlink(directory / "victim", journal());
    ImageFile file;
    DiskImage image = opened(file, path);
    change_two(image, 0x21);
    ASSERT_EQ(file.write(image), 0);
    EXPECT_EQ(load(directory / "victim"), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(load(path)[offset(image, {30, 3}) + 7], 0x21);
}

TEST_F(ImageFileTest, AnotherProcessSeesEveryChangeEvenWithinOneClockTick) {
    ImageFile first, second;
    DiskImage mine = opened(first, path);
    first.unlock();
    opened(second, path);
    second.unlock();
    // Many changes in a row, each checked by the other reader: however
    // coarse the clock, each one moves the file's identity.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(first.lock(path, nullptr), ImageFile::Lock::held);
        mine.sector({5, 0})[0] = static_cast<uint8_t>(i + 1);
        ASSERT_EQ(first.write(mine, ImageFile::Sync::later), 0);
        first.unlock();
        ASSERT_EQ(second.lock(path, nullptr), ImageFile::Lock::held);
        ASSERT_TRUE(second.changed()) << "change " << i << " unseen";
        ASSERT_EQ(second.read().image->sector({5, 0})[0], static_cast<uint8_t>(i + 1));
        second.unlock();
    }
}

} // namespace
} // namespace vestrik::media
