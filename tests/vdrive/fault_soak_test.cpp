// Randomized uploads and downloads against a drive that fails at random
// points: a transfer that reports its full size moved exactly the right
// bytes, one that gives up says so, and the drive stays usable.
//
// VDRIVE_SOAK_TRANSFERS sets the number of transfers per fault mix (the
// default keeps a CI run to a few seconds); VDRIVE_SOAK_SEED varies them.
#include "vdrive_fixture.h"

#include <random>

using namespace vdrive_test;

namespace {

std::size_t from_environment(const char *name, std::size_t fallback) {
    const char *text = std::getenv(name);
    return text && *text ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : fallback;
}

constexpr int ram_size = 0x800;
// Uploads stay clear of the listen and talk addresses at 0x77/0x78, which
// would move the drive to another device number.
constexpr int upload_floor = 0x100;

using Injected = unsigned long long (*)(cbm_handle);

class VdriveSoak : public ::testing::TestWithParam<const char *> {};

TEST_P(VdriveSoak, NoWrongByteAndTheDriveStaysUsable) {
    const std::size_t transfers = from_environment("VDRIVE_SOAK_TRANSFERS", 5000);
    const auto seed = static_cast<unsigned>(from_environment("VDRIVE_SOAK_SEED", 1));
    VirtualDrive drive({{"faults", std::string(GetParam()) + ",random:" + std::to_string(seed)}});
    ASSERT_TRUE(drive.opened());
    const cbm_handle h = drive.handle();

    // What the drive's RAM holds, as far as the test knows it.
    Bytes shadow(ram_size, 0);
    std::vector<bool> known(ram_size, true);
    shadow[0x77] = 0x20 + device;
    shadow[0x78] = 0x40 + device;

    std::mt19937 random(seed);
    std::size_t full = 0, given_up = 0, checked_bytes = 0;
    for (std::size_t i = 0; i < transfers; ++i) {
        const bool upload = random() % 2 == 0;
        const int floor = upload ? upload_floor : 0;
        const int address = floor + static_cast<int>(random() % static_cast<unsigned>(ram_size - floor));
        const int size = 1 + static_cast<int>(random() % static_cast<unsigned>(std::min(300, ram_size - address)));
        const auto at = static_cast<std::size_t>(address);
        if (upload) {
            const Bytes data = pattern(static_cast<std::size_t>(size), static_cast<unsigned>(random()));
            const int result = cbm_upload(h, device, address, data.data(), data.size());
            ASSERT_TRUE(result == size || result == -1) << "upload gave " << result;
            for (int k = 0; k < size; ++k) {
                shadow[at + static_cast<std::size_t>(k)] = data[static_cast<std::size_t>(k)];
                // Chunks written before giving up may or may not be there.
                known[at + static_cast<std::size_t>(k)] = result == size;
            }
            result == size ? ++full : ++given_up;
        } else {
            Bytes back(static_cast<std::size_t>(size));
            const int result = cbm_download(h, device, address, back.data(), back.size());
            ASSERT_TRUE(result == size || result == -1) << "download gave " << result;
            if (result != size) {
                ++given_up;
                continue;
            }
            ++full;
            for (int k = 0; k < size; ++k) {
                const std::size_t where = at + static_cast<std::size_t>(k);
                if (known[where]) {
                    ASSERT_EQ(back[static_cast<std::size_t>(k)], shadow[where])
                        << "transfer " << i << " address " << where;
                }
                shadow[where] = back[static_cast<std::size_t>(k)];
                known[where] = true;
                ++checked_bytes;
            }
        }
    }
    const auto injected = reinterpret_cast<Injected>(cbm_get_plugin_function_address("vestrik_vdrive_faults_injected"));
    ASSERT_NE(injected, nullptr);
    const unsigned long long faults = injected(h);
    std::printf("[ soak     ] %s: %zu transfers (%zu complete, %zu gave up), %llu faults injected, %zu bytes checked\n",
                GetParam(), transfers, full, given_up, faults, checked_bytes);
    EXPECT_GT(faults, 0u);
    EXPECT_GT(full, transfers / 2);

    // Still usable: a complete read of the whole RAM comes through and
    // agrees with everything known.
    Bytes whole(ram_size);
    int result = -1;
    for (int attempt = 0; attempt < 50 && result != ram_size; ++attempt)
        result = cbm_download(h, device, 0, whole.data(), whole.size());
    ASSERT_EQ(result, ram_size);
    for (int k = 0; k < ram_size; ++k)
        if (known[static_cast<std::size_t>(k)]) {
            ASSERT_EQ(whole[static_cast<std::size_t>(k)], shadow[static_cast<std::size_t>(k)]) << k;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Mixes, VdriveSoak,
    ::testing::Values("listen:1,talk:1,unlisten:1,untalk:1,write-short:1,read-short:1,every:40",
                      "listen:1,talk:1,unlisten:1,untalk:1,write-short:1,read-short:1,every:8",
                      "write-short:1,read-short:1,every:3", "listen:1,talk:1,every:4"));

} // namespace
