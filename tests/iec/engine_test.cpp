#include "sim_fixture.h"

#include <filesystem>

namespace iec_test {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto &byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return out;
}

class ScratchImage {
public:
    ScratchImage() {
        std::string templ = (fs::temp_directory_path() / "iec-test-XXXXXX").string();
        dir_ = ::mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
    }
    ~ScratchImage() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path(const std::string &name = "disk.d64") const { return (dir_ / name).string(); }

private:
    fs::path dir_;
};

TEST(IecEngine, StatusAfterPowerOnThenClearedByReading) {
    SimBus bus({});
    EXPECT_EQ(bus.status(), "73,CBM DOS V2.6 1541,00,00\r");
    EXPECT_TRUE(bus.engine().eoi());
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, FileWrittenAndReadBackOverTheWires) {
    ScratchImage scratch;
    SimBus bus({{"image", scratch.path()}});
    ASSERT_EQ(bus.command("N:WIRES,01"), 0);
    EXPECT_EQ(bus.status(), "00, OK,00,00\r");
    for (std::size_t size : {std::size_t{1}, std::size_t{254}, std::size_t{3000}}) {
        const Bytes data = pattern(size, static_cast<unsigned>(size));
        const std::string name = "F" + std::to_string(size) + ",S,W";
        ASSERT_EQ(bus.write_file(name, data), 0) << size;
        EXPECT_EQ(bus.status(), "00, OK,00,00\r") << size;
        EXPECT_EQ(bus.read_file("F" + std::to_string(size) + ",S,R"), data) << size;
    }
    EXPECT_EQ(bus.wires().collisions(), 0u);
}

TEST(IecEngine, NoDeviceAtTheAddress) {
    SimBus bus({});
    EXPECT_NE(bus.engine().listen(9, 15), 0);
    EXPECT_EQ(bus.engine().last_error(), BusError::not_present);
    EXPECT_NE(bus.engine().talk(9, 15), 0);
    EXPECT_EQ(bus.status(8).substr(0, 2), "73");
}

} // namespace
} // namespace iec_test
