// The tool on every kind of drive: format, files, dir, imgread and imgwrite
// on the 1571, 1581, 8050 and 8250, and images refused by drives that do
// not take them.
#include "tool_runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vestrik::tool::testing {
namespace {

using ::testing::HasSubstr;

// The virtual drive syncs the whole image after every block a whole-disk
// write puts on it; memory-backed storage keeps these round trips quick.
const bool memory_backed = [] {
    // Runs while static objects are initialized, ahead of the tests. The last argument 0 keeps a
    // TMPDIR the caller has already set, and without /dev/shm the environment stays as it is.
    if (std::filesystem::is_directory("/dev/shm"))
        ::setenv("TMPDIR", "/dev/shm", 0);
    return true;
}();

// Test data in which neighbouring stretches differ, so a lost or swapped block shows up. The
// product i * 131 repeats every 256 bytes, and i / 256 shifts each repetition by one: with seed 5,
// byte 0 is 35 and byte 256 is 36. The whole pattern repeats after 65536 bytes.
Bytes pattern(size_t size, unsigned seed) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>((i * 131 + seed * 7 + i / 256) & 0xff);
    return data;
}

// A drive model and what the tool must report for its disks. The size is 256 bytes times sectors,
// as in 1366 * 256 = 349696, and blocks_free is the count on a freshly formatted disk.
struct Kind {
    const char *model;
    const char *extension;
    size_t size;
    int sectors;
    int blocks_free;
    const char *text;       // as the tool names the kind
    size_t crossing_bytes;  // a file past a track (and a side on two-sided disks)
};

// GoogleTest finds this by argument-dependent lookup and prints the extension in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.extension; }

// File lengths are whole blocks of 254 data bytes. On the two-sided d71 the 700 blocks exceed the
// 683 sectors of one side, and on the d82 the 2100 blocks exceed 2083.
const Kind kinds[] = {
    {"1571", "d71", 349696, 1366, 1328, "D71 (1571)", 700 * 254},
    {"1581", "d81", 819200, 3200, 3160, "D81 (1581)", 90 * 254},
    {"8050 dos2.5", "d80", 533248, 2083, 2052, "D80 (8050)", 40 * 254},
    {"C611", "d82", 1066496, 4166, 4133, "D82 (8250)", 2100 * 254},
};

class ToolKind : public ::testing::TestWithParam<Kind> {
  protected:
    std::string disk() const { return std::string("disk.") + GetParam().extension; }
    // Tests call this again midway to put another image or model behind device 8, while the files
    // in home stay. A null model leaves the model line out.
    void configure(const std::string &image, const char *model) {
        home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + ToolHome::plugin() +
                                 "\nimage=" + home.file(image).string() + "\ndevice=8\n" +
                                 (model ? std::string("model=") + model + "\n" : std::string()));
    }
    void SetUp() override { configure(disk(), GetParam().model); }
    // Runs the tool and expects success. It uses EXPECT because the ASSERT macros cannot return
    // from a function with a result, so the test goes on after a failure.
    ToolRun ok(const std::vector<std::string> &args) {
        ToolRun run = home.run(args);
        EXPECT_EQ(run.status, 0) << args[0] << ": " << run.err << run.out;
        return run;
    }
    ToolHome home;
};

TEST_P(ToolKind, FilesDirectoryAndImagesRoundTrip) {
    const Kind &kind = GetParam();
    ok({"format", "8", "kinds disk,kd"});
    ASSERT_EQ(std::filesystem::file_size(home.file(disk())), kind.size);
    // One byte is the smallest file with content and still takes a whole block, which the counts
    // below include.
    write_bytes(home.file("one.prg"), {0x42});
    write_bytes(home.file("long.seq"), pattern(kind.crossing_bytes, 5));
    ok({"write", "8", "one.prg"});
    ok({"write", "8", "long.seq"});
    ok({"read", "8", "one", "one.back"});
    ok({"read", "8", "long", "long.back"});
    EXPECT_EQ(read_bytes(home.file("one.back")), Bytes{0x42});
    EXPECT_EQ(read_bytes(home.file("long.back")), pattern(kind.crossing_bytes, 5));
    // Rounds up to whole blocks: 700 * 254 bytes give 700, and one byte more would give 701.
    const int long_blocks = static_cast<int>((kind.crossing_bytes + 253) / 254);
    const ToolRun json = ok({"dir", "8", "--json"});
    EXPECT_THAT(json.out, HasSubstr("\"name\": \"one\""));
    EXPECT_THAT(json.out, HasSubstr("\"blocks\": " + std::to_string(long_blocks)));
    // For the d71 this is 1328 - 1 - 700 = 627, with one.prg taking the single block.
    EXPECT_THAT(json.out, HasSubstr("\"blocks_free\": " + std::to_string(kind.blocks_free - 1 - long_blocks)));
    EXPECT_THAT(json.out, HasSubstr(std::string("\"kind\": \"") + kind.extension + "\", \"sectors\": " +
                                    std::to_string(kind.sectors)));
    EXPECT_THAT(json.out, HasSubstr("\"totals\": {\"files\": 2, \"blocks_used\": " + std::to_string(1 + long_blocks)));
    // Scratching returns the one block of the short file, and validating must keep those of the
    // long one, so the d71 then shows 1328 - 700 = 628 free.
    ok({"scratch", "8", "one"});
    ok({"command", "8", "v"});
    const ToolRun listed = ok({"dir", "8"});
    EXPECT_THAT(listed.out, HasSubstr(std::to_string(kind.blocks_free - long_blocks) + " blocks free"));

    const std::string copy = std::string("copy.") + kind.extension;
    const ToolRun read = ok({"imgread", "8", copy});
    EXPECT_THAT(read.out, HasSubstr(std::to_string(kind.sectors) + " sectors"));
    EXPECT_THAT(read.out, HasSubstr(kind.text));
    // Taken after the last change to the disk, so it is the reference for both the image read here
    // and the disk written below.
    const Bytes original = read_bytes(home.file(disk()));
    EXPECT_EQ(read_bytes(home.file(copy)), original);

    // Onto a blank disk of the same kind: the same bytes.
    const std::string blank = std::string("blank.") + kind.extension;
    // The target starts as zeros and is never formatted, so its final content, directory included,
    // has to come from imgwrite.
    write_bytes(home.file(blank), Bytes(kind.size, 0));
    configure(blank, kind.model);
    const ToolRun written = ok({"imgwrite", "8", copy, "--verify"});
    EXPECT_THAT(written.out, HasSubstr("wrote " + std::to_string(kind.sectors) + " sectors"));
    EXPECT_EQ(read_bytes(home.file(blank)), original);
}

TEST_P(ToolKind, ADriveThatDoesNotTakeTheImageIsRefusedBeforeAnyWrite) {
    const Kind &kind = GetParam();
    ok({"format", "8", "other,ot"});
    // The .img extension names no kind, so the refusals below depend on what the image holds.
    ok({"imgread", "8", "copy.img"});
    configure("target.d64", "1541-II");
    ok({"format", "8", "target,ta"});
    // Read after formatting, so the later comparison shows any byte the refused imgwrite changed.
    const Bytes before = read_bytes(home.file("target.d64"));
    const ToolRun refused = home.run({"imgwrite", "8", "copy.img"});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_THAT(refused.err, HasSubstr(std::string("a ") + kind.text + " image does not fit the 1541-II"));
    EXPECT_THAT(refused.err, HasSubstr("nothing was written"));
    EXPECT_EQ(read_bytes(home.file("target.d64")), before);
    const ToolRun forced = home.run({"imgread", "8", "x.img", "--format", kind.extension});
    EXPECT_EQ(forced.status, 2) << forced.err;
    EXPECT_THAT(forced.err, HasSubstr("does not fit the 1541-II"));
    // The refusal must come without leaving an output file, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(home.file("x.img")));
    // --format must name what the image holds; --tracks is for 1541 disks.
    configure(disk(), kind.model);
    // Back on the drive that fits the image, so only the option can be the reason for the refusal.
    const ToolRun tracks = home.run({"imgread", "8", "y.img", "--tracks", "40"});
    EXPECT_EQ(tracks.status, 2);
    EXPECT_THAT(tracks.err, HasSubstr("--tracks 40 is for 1541 disks"));
    const ToolRun wrong = home.run({"imgwrite", "8", "copy.img", "--format", "d64"});
    EXPECT_EQ(wrong.status, 2);
    EXPECT_THAT(wrong.err, HasSubstr("not D64 as --format says"));
}

// Names each instance by its extension, for example
// EveryKind/ToolKind.FilesDirectoryAndImagesRoundTrip/d71. GoogleTest needs these suffixes to be
// unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(EveryKind, ToolKind, ::testing::ValuesIn(kinds),
                         [](const auto &info) { return std::string(info.param.extension); });

TEST(ToolDiskKind, TheDiskDecidesWhereTheDriveTakesTwoKinds) {
    struct Case {
        const char *maker; // formats the disk
        const char *drive; // reads it
        const char *image;
        size_t size;
        const char *text;
    };
    // In the first two rows the drive could hold a larger format than the disk has: a 1541-II disk
    // in a 1571 must give 174848 bytes, not 349696. The last row shows that the same 1571 gives a
    // full D71 when the disk is one.
    for (const Case &c : {Case{"1541-II", "1571", "a.d64", 174848, "D64 (1541)"},
                          Case{"8050 dos2.5", "C611", "a.d80", 533248, "D80 (8050)"},
                          Case{"1571", "1571", "a.d71", 349696, "D71 (1571)"}}) {
        ToolHome home;
        const auto configure = [&](const char *model) {
            home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + ToolHome::plugin() +
                                     "\nimage=" + home.file(c.image).string() + "\nmodel=" + model + "\n");
        };
        // The maker formats the image file, then the configuration changes to the reading drive on
        // that same file.
        configure(c.maker);
        ASSERT_EQ(home.run({"format", "8", "kind,ki"}).status, 0);
        configure(c.drive);
        // The output name has no extension, so it gives no hint of the kind.
        const ToolRun read = home.run({"imgread", "8", "copy"});
        ASSERT_EQ(read.status, 0) << read.err;
        EXPECT_THAT(read.out, HasSubstr(c.text));
        EXPECT_EQ(read_bytes(home.file("copy")), read_bytes(home.file(c.image)));
        EXPECT_EQ(read_bytes(home.file("copy")).size(), c.size);
    }
}

TEST(ToolDiskKind, AnImageNamedForAnotherKindIsNoted) {
    ToolHome home;
    // With no model line, the .d81 name of the image is the only sign of the disk kind in this
    // configuration.
    home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + ToolHome::plugin() + "\nimage=" +
                             home.file("disk.d81").string() + "\n");
    ASSERT_EQ(home.run({"format", "8", "kind,ki"}).status, 0);
    // A misleading output name is only noted on standard error; the image is still written and the
    // status stays 0.
    const ToolRun read = home.run({"imgread", "8", "copy.d64"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_THAT(read.err, HasSubstr("copy.d64 holds a D81 (1581) image"));
}

} // namespace
} // namespace vestrik::tool::testing
