// Disk images exchanged with cc1541, an independent maker of D64, D71 and
// D81 images: its images list and read in the virtual drive as cc1541
// lists them, and the drive's images list in cc1541 as the drive lists
// them and pass cc1541's own validation where that works (D64).
#include "vdrive_fixture.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <cctype>
#include <tuple>

using namespace vdrive_test;

namespace {

#ifdef CC1541_PATH

struct Listed {
    std::vector<std::tuple<std::string, std::string, int>> files; // name, type, blocks
    int blocks_free = -1;
};

// cc1541's listing of an image, from its standard output.
Listed cc1541_listing(const fs::path &image) {
    const std::string command = std::string(CC1541_PATH) + " '" + image.string() + "' 2>&1";
    std::unique_ptr<FILE, decltype(&::pclose)> pipe(::popen(command.c_str(), "r"), &::pclose);
    std::string out;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get()))
        out += chunk.data();
    Listed listed;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = std::min(out.find('\n', start), out.size());
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // "12   "NAME"   prg" for a file, "1333 blocks free." at the end.
        std::size_t digits = 0;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (digits == 0)
            continue;
        const int number = std::stoi(line.substr(0, digits));
        // The header ("0 " and the name in reverse video) has no quote there.
        const auto open = line.find_first_not_of(' ', digits);
        const auto close = open == std::string::npos || line[open] != '"' ? std::string::npos : line.find('"', open + 1);
        if (close != std::string::npos) {
            const auto type = line.find_first_not_of(" *", close + 1);
            listed.files.emplace_back(line.substr(open + 1, close - open - 1),
                                      type == std::string::npos ? "" : line.substr(type, 3), number);
        } else if (line.find("blocks free", digits) != std::string::npos) {
            listed.blocks_free = number;
        }
    }
    return listed;
}

// The drive's listing in the same terms (types in lower case, as cc1541 prints them).
Listed drive_listing(VirtualDrive &drive) {
    const Listing listing = parse_listing(drive.read_file("$"));
    Listed listed;
    for (std::size_t i = 0; i < listing.files.size(); ++i) {
        const std::string &line = listing.lines[i + 1];
        const auto quote = line.rfind('"');
        std::string type = line.substr(quote + 1);
        type.erase(0, type.find_first_not_of(" *"));
        type = type.substr(0, 3);
        for (char &c : type)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string name = listing.files[i].first;
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        listed.files.emplace_back(name, type, listing.files[i].second);
    }
    listed.blocks_free = listing.blocks_free;
    return listed;
}

int run(const std::string &arguments) {
    return std::system((std::string(CC1541_PATH) + " " + arguments + " >/dev/null 2>&1").c_str());
}

class PeerImages : public ::testing::TestWithParam<const char *> {};

TEST_P(PeerImages, Cc1541ImagesListAndReadAsCc1541ListsThem) {
    TemporaryDirectory work;
    const std::string kind = GetParam();
    const fs::path image = work.path() / ("peer." + kind);
    // One byte, a block, a file across several tracks, and each file type.
    const std::vector<std::tuple<std::string, std::string, Bytes>> files{
        {"tiny", "PRG", Bytes{0x42}},
        {"block", "SEQ", pattern(254, 1)},
        {"long", "USR", pattern(40000, 2)},
        {"program", "PRG", pattern(9000, 3)},
    };
    std::string arguments = "-q -n 'peer disk' -i 'pd 2a'";
    for (const auto &[name, type, data] : files) {
        write_host_file(work.path() / name, data);
        arguments += " -f '" + name + "' -T " + type + " -w '" + (work.path() / name).string() + "'";
    }
    ASSERT_EQ(run(arguments + " '" + image.string() + "'"), 0);
    const Listed peer = cc1541_listing(image);
    ASSERT_EQ(peer.files.size(), files.size());

    VirtualDrive drive({{"image", image.string()}});
    ASSERT_TRUE(drive.opened());
    drive.status();
    const Listed mine = drive_listing(drive);
    EXPECT_EQ(mine.files, peer.files);
    // cc1541 leaves track 53 of a D71 free and the drive counts the
    // bitmaps, so the figures agree although a 1571 itself would count less.
    EXPECT_EQ(mine.blocks_free, peer.blocks_free);
    EXPECT_EQ(drive.status(), "00, OK,00,00");
    for (const auto &[name, type, data] : files) {
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(drive.read_file(upper + "," + type.substr(0, 1) + ",R", 2), data) << name;
        EXPECT_EQ(drive.status(), "00, OK,00,00") << name;
    }
    // A file stored beside cc1541's changes its own 12 blocks, the directory
    // sector and the BAM blocks (two on the D71 and the D81), nothing else.
    const Bytes before = read_host_file(image);
    EXPECT_EQ(drive.write_file("ADDED", pattern(3000, 9)), "00, OK,00,00");
    const Bytes after = read_host_file(image);
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (std::size_t block = 0; block < before.size() / 256; ++block)
        changed += !std::equal(before.begin() + static_cast<std::ptrdiff_t>(block * 256),
                               before.begin() + static_cast<std::ptrdiff_t>(block * 256 + 256),
                               after.begin() + static_cast<std::ptrdiff_t>(block * 256));
    EXPECT_LE(changed, 12 + 1 + 2);
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
    for (const auto &[name, type, data] : files) {
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(drive.read_file(upper + "," + type.substr(0, 1) + ",R", 2), data) << name;
    }
    EXPECT_EQ(drive.read_file("ADDED"), pattern(3000, 9));
    EXPECT_EQ(cc1541_listing(image).files.size(), files.size() + 1);
}

TEST_P(PeerImages, DriveImagesListInCc1541AsTheDriveListsThem) {
    TemporaryDirectory work;
    const std::string kind = GetParam();
    const fs::path image = work.path() / ("mine." + kind);
    VirtualDrive drive({{"image", image.string()}});
    ASSERT_TRUE(drive.opened());
    drive.status();
    ASSERT_EQ(drive.run("N:VESTRIK,VK"), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("TINY", {0x42}), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("LONG,S,W", pattern(60000, 4), 2), "00, OK,00,00");
    ASSERT_EQ(drive.write_file("USER,U,W", pattern(700, 5), 3), "00, OK,00,00");
    const Listed mine = drive_listing(drive);
    const Listed peer = cc1541_listing(image);
    EXPECT_EQ(peer.files, mine.files);
    EXPECT_EQ(peer.blocks_free, mine.blocks_free);
    if (kind != "d64")
        return; // cc1541's validation (-V) refuses its own D71 and D81 images too
    write_host_file(work.path() / "added", pattern(500, 6));
    ASSERT_EQ(run("-V -f 'added' -w '" + (work.path() / "added").string() + "' '" + image.string() + "'"), 0)
        << "cc1541 finds the drive's image valid";
    ASSERT_EQ(drive.run("I"), "00, OK,00,00");
    EXPECT_EQ(drive.read_file("ADDED"), pattern(500, 6));
    EXPECT_EQ(drive.read_file("LONG,S,R", 2), pattern(60000, 4));
    EXPECT_EQ(drive.run("V"), "00, OK,00,00");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PeerImages, ::testing::Values("d64", "d71", "d81"),
                         [](const auto &info) { return std::string(info.param); });

#else

TEST(PeerImages, NeedCc1541) { GTEST_SKIP() << "cc1541 is not installed"; }

#endif

} // namespace
