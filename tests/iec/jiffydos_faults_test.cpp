// A drive that fails in the middle of a JiffyDOS stream leaves lines that
// look like one of the protocol's own signals (both let go reads as "the
// drive has nothing"): after the first byte of a TALK that is an error, not
// the stream's end, so a file is never handed out cut short as if whole.
#include "sim_fixture.h"

namespace iec_test {
namespace {

TEST(IecJiffyDosFaults, ADriveThatLetsGoInTheMiddleIsAnErrorNotAnEnd) {
    ScratchImage scratch;
    // Every byte has bits 2 and 3 set: a drive stopped after its second
    // pair leaves both lines released.
    const Bytes data(1000, 0x0C);
    {
        SimBus setup(Keys{{"image", scratch.path()}});
        setup.command("N:FAULTS,FT");
        ASSERT_EQ(setup.write_file("DATA,S,W", data), 0);
    }
    // The drive's data bytes: the name (8), then the file: it stops in its
    // 100th byte.
    SimBus bus(Keys{{"image", scratch.path()}, {"jiffydos-rom", "yes"}, {"faults", "stop:108"}});
    Engine &host = bus.engine();
    ASSERT_EQ(host.open(8, 2), 0);
    host.write(reinterpret_cast<const uint8_t *>("DATA,S,R"), 8);
    ASSERT_EQ(host.unlisten(), 0);
    ASSERT_EQ(host.talk(8, 2), 0);
    ASSERT_TRUE(host.jiffy_session());
    Bytes got(2000);
    EXPECT_EQ(host.read(got.data(), got.size()), -1) << "a stream cut short is not a whole file";
    EXPECT_EQ(host.last_error(), BusError::lost_clock);
    EXPECT_FALSE(host.eoi());
    host.untalk();
    host.close(8, 2);
    // After a RESET the same read works.
    ASSERT_EQ(host.reset(), 0);
    bus.status();
    EXPECT_EQ(bus.read_file("DATA,S,R", 8, 2), data);
}

} // namespace
} // namespace iec_test
