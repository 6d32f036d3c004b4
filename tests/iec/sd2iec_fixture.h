// The sd2iec firmware peer, as the build made it (IEC_SD2IEC_DIR, empty when
// ../shared/peers/sd2iec was not there): a fresh copy of its test card per
// test, and the [iec] keys that put the firmware on the simulated bus.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "in_ci.h"

namespace iec_test {

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;

inline fs::path sd2iec_dir() { return IEC_SD2IEC_DIR; }

// Why the peer cannot be used, or empty.
inline std::string sd2iec_missing() {
    if (sd2iec_dir().empty())
        return "the sd2iec firmware peer is not built: ../shared/peers/sd2iec was not there when the build "
               "was configured (CI has it; these tests need it)";
    for (const char *file : {"libsd2iec-peer.so", "sd2iec.elf", "sd.img"})
        if (!fs::exists(sd2iec_dir() / file))
            return (sd2iec_dir() / file).string() + " is missing: build the target iec_sd2iec_peer";
    return {};
}

#define IEC_REQUIRE_SD2IEC()                                                                                           \
    do {                                                                                                               \
        const std::string missing = ::iec_test::sd2iec_missing();                                                      \
        if (!missing.empty() && ::vestrik::testing::in_ci())                                                                   \
            FAIL() << missing;                                                                                         \
        if (!missing.empty())                                                                                          \
            GTEST_SKIP() << missing;                                                                                   \
    } while (0)

// A copy of the peer's test card at `to`, holes kept as holes so that its
// 64 MiB cost what the files on it do.
inline void copy_card(const fs::path &to) {
    const int in = ::open((sd2iec_dir() / "sd.img").c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> block(1 << 16);
    off_t size = 0;
    for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0; size += got) {
        bool zero = true;
        for (ssize_t i = 0; i < got && zero; ++i)
            zero = block[static_cast<std::size_t>(i)] == 0;
        if (!zero && ::pwrite(out, block.data(), static_cast<std::size_t>(got), size) != got)
            ADD_FAILURE() << "cannot write " << to;
    }
    if (in < 0 || out < 0 || ::ftruncate(out, size) != 0)
        ADD_FAILURE() << "cannot copy the test card to " << to;
    ::close(in);
    ::close(out);
}

// A scratch directory with copies of the peer's cards: the firmware writes
// to its card, so every test gets its own.
class Cards {
public:
    Cards() {
        std::string templ = (fs::temp_directory_path() / "iec-sd2iec-XXXXXX").string();
        dir_ = ::mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
    }
    ~Cards() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    Cards(const Cards &) = delete;
    Cards &operator=(const Cards &) = delete;

    // A copy of the test card (FAT16: TEN.PRG, SMALL.PRG, TEST.D64).
    std::string card(const std::string &name = "sd.img") const {
        copy_card(dir_ / name);
        return (dir_ / name).string();
    }
    fs::path path(const std::string &name) const { return dir_ / name; }
    // The files the test card holds, as the peer's build left them.
    static fs::path original(const std::string &name) { return sd2iec_dir() / "sd.img.files" / name; }

private:
    fs::path dir_;
};

// The keys for an sd2iec at `device`, first on the bus.
inline Keys sd2iec_keys(const std::string &card, int device = 8) {
    const std::string n = std::to_string(device);
    return {{"devices", n},
            {"kind" + n, "sd2iec"},
            {"firmware" + n, (sd2iec_dir() / "sd2iec.elf").string()},
            {"card" + n, card},
            {"peer-library", (sd2iec_dir() / "libsd2iec-peer.so").string()}};
}

} // namespace iec_test
