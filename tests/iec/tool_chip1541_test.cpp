// The tool's commands on the chip-level 1541 (kind=1541-chip): byte for
// byte what they give on the virtual drive's own plugin, as the DOS-level
// simulated 1541 does; and a G64 mounted there reads as the D64 it was made
// of.
#include "tool_runner.h"
#include "tool_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "media/g64.h"
#include "build_tree.h"

namespace vestrik::tool::testing {
namespace {

using vestrik::testing::build_dir;

// Both plugins; the simulated bus's drive at chip level on `image`.
void configure_both(ToolHome &home, const std::string &image = "disk.d64") {
    home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + build_dir() +
                             "/lib/libvestrik-vdrive.so\nimage=" + home.file("disk.d64").string() +
                             "\ndevice=8\n\n[iec]\nlocation=" + build_dir() +
                             "/lib/libvestrik-iec.so\nlines=sim\nkind=1541-chip\nimage=" + home.file(image).string() +
                             "\n");
}

TEST(ToolOnChipDrive, EveryCommandGivesTheSameBytesAsTheVirtualDrivePlugin) {
    ToolHome direct, wired;
    for (ToolHome *home : {&direct, &wired}) {
        configure_both(*home);
        write_table_files(*home);
    }
    expect_table_alike(direct, wired, [&](std::vector<std::string> args, const std::string &input) {
        args.insert(args.begin(), {"-a", "iec"});
        return wired.run(args, input);
    });
}

// A disk written by the DOS, made into a G64 with our writer and mounted
// on the chip-level drive: the standard imgread gives the D64 back, and the
// drive refuses to write it.
TEST(ToolOnChipDrive, AG64ReadsBackAsItsD64) {
    ToolHome home;
    configure_both(home, "disk.g64");
    write_table_files(home);
    ASSERT_EQ(home.run({"format", "8", "from g64,gd"}).status, 0);
    ASSERT_EQ(home.run({"write", "8", "big.bin", "big", "--type", "seq"}).status, 0);
    ASSERT_EQ(home.run({"write", "8", "game.prg"}).status, 0);
    const Bytes d64 = read_bytes(home.file("disk.d64"));
    std::string reason;
    const auto image = media::g64_from_d64(d64, &reason);
    ASSERT_TRUE(image) << reason;
    const auto g64 = media::write_g64(*image, &reason);
    ASSERT_TRUE(g64) << reason;
    write_bytes(home.file("disk.g64"), *g64);

    const ToolRun read = home.run({"-a", "iec", "imgread", "8", "copy.d64"});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read_bytes(home.file("copy.d64")), d64);
    const ToolRun dir = home.run({"-a", "iec", "dir", "8"});
    EXPECT_EQ(dir.out, home.run({"dir", "8"}).out);
    const ToolRun write = home.run({"-a", "iec", "write", "8", "one.bin", "one"});
    EXPECT_NE(write.status, 0);
    EXPECT_NE(write.err.find("26"), std::string::npos) << write.err;
    EXPECT_EQ(read_bytes(home.file("disk.g64")), *g64) << "the G64 is left as it was";
}

} // namespace
} // namespace vestrik::tool::testing
