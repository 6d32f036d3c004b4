// The tool's status over lines=gpio with the host stalled after each of the
// drive's CLK releases in turn: the drive's message whole, or an error,
// never part of it shown as all of it.
#include "tool_fixture.h"

namespace gpio_test {
namespace {

class ToolStalls : public ToolOnStandin {};

TEST_F(ToolStalls, StatusIsWholeOrAnError) {
    configure();
    const ToolRun reference = run({"status", "8"});
    ASSERT_EQ(reference.status, 0) << reference.err;
    ASSERT_EQ(reference.out.rfind("73,", 0), 0u) << reference.out;
    const auto refused =
        stalled_status_runs(reference.out, [this](const std::string &extra) { configure(extra); });
    // About half of them fall inside a byte; the others in a hold-off.
    EXPECT_GE(refused.size(), 15u);
}

// The host preempted right after one of its writes while it talks (late
// for the drive's EOI timer, or in the middle of a byte it sends): the file
// on the disk is what was written, or the tool reports an error.
TEST_F(ToolStalls, WritesAreWholeOrAnError) {
    const std::string image = home.file("disk.d64").string();
    auto configure_both = [&](const std::string &board_extra) {
        home.write_configuration("[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" + test_build_dir() +
                                 "/lib/libvestrik-vdrive.so\nimage=" + image + "\n\n[iec]\nlocation=" +
                                 test_build_dir() + "/lib/libvestrik-iec.so\nlines=gpio\n" + tool_wiring +
                                 "\n[gpiod_standin]\n" + tool_wiring + "image=" + image + "\n" + board_extra);
    };
    configure_both("");
    ASSERT_EQ(run({"format", "8", "stalls,st"}).status, 0); // on the virtual drive plugin
    vestrik::tool::testing::Bytes payload(300);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 37 + 5);
    vestrik::tool::testing::write_bytes(home.file("payload.bin"), payload);
    unsigned good = 0;
    for (unsigned write = 300; write <= 7500; write += 240) {
        const std::string name = "f" + std::to_string(write);
        configure_both("stall_write=" + std::to_string(write) + ":300\n");
        const ToolRun wrote = run({"-a", "iec", "write", "8", "payload.bin", name, "--type", "seq"});
        if (wrote.status != 0)
            continue;
        ++good;
        const ToolRun read = run({"read", "8", name, name + ".back", "--type", "seq"});
        ASSERT_EQ(read.status, 0) << name << ": " << read.err;
        EXPECT_EQ(vestrik::tool::testing::read_bytes(home.file(name + ".back")), payload) << name;
    }
    EXPECT_GT(good, 0u);
}

} // namespace
} // namespace gpio_test
