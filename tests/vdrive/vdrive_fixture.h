// Opens the virtual drive through the library, as a client does: a
// configuration file in a temporary directory, VESTRIK_HOME pointing there,
// and the standard drive conventions for commands, status, files and blocks.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "vestrik.h"

namespace vdrive_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline constexpr unsigned char device = 8;

inline Bytes bytes_of(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Deterministic test data.
inline Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto &byte : out) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return out;
}

// A whole host file, such as an image, and writing one anew.
inline Bytes read_host_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_host_file(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// What body returns, run with the process's file size limit at bytes: a
// write past it fails (EFBIG), for root too, as a full disk would.
template <typename Body>
auto under_file_size_limit(rlim_t bytes, Body &&body) {
    rlimit unlimited{};
    ::getrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{bytes, unlimited.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto result = body();
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    std::signal(SIGXFSZ, SIG_DFL);
    return result;
}

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string templ = (fs::temp_directory_path() / "vdrive-test-XXXXXX").string();
        path_ = ::mkdtemp(templ.data()) ? fs::path(templ) : fs::path();
        fs::create_directories(path_ / "etc");
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

// A drive with the given settings of section [vdrive]; "image" is made
// relative to the temporary directory unless absolute.
class VirtualDrive {
public:
    using Setting = std::pair<std::string, std::string>;
    explicit VirtualDrive(std::initializer_list<Setting> settings = {}, const char *port = nullptr)
        : VirtualDrive(std::vector<Setting>(settings), port) {}
    // A second driver on the configuration VESTRIK_HOME names already, for a
    // child process that must leave nothing behind when it is killed.
    struct Reuse {};
    explicit VirtualDrive(Reuse) : dir_(std::nullopt) { opened_ = cbm_driver_open_ex(&handle_, "vdrive") == 0; }

    VirtualDrive(const std::vector<Setting> &settings, const char *port) {
        std::ofstream conf(dir_->path() / "etc" / "vestrik.conf");
        conf << "[plugins]\ndefault=vdrive\n\n[vdrive]\nlocation=" << VDRIVE_PLUGIN_PATH << "\n";
        for (const auto &[key, value] : settings)
            conf << key << "=" << (key == "image" && !value.empty() && value[0] != '/' ? file(value).string() : value)
                 << "\n";
        conf.close();
        ::setenv("VESTRIK_HOME", dir_->path().c_str(), 1);
        std::string adapter = port ? std::string("vdrive:") + port : std::string("vdrive");
        opened_ = cbm_driver_open_ex(&handle_, adapter.c_str()) == 0;
    }
    ~VirtualDrive() {
        if (opened_)
            cbm_driver_close(handle_);
    }
    VirtualDrive(const VirtualDrive &) = delete;
    VirtualDrive &operator=(const VirtualDrive &) = delete;

    bool opened() const { return opened_; }
    cbm_handle handle() const { return handle_; }
    fs::path file(const std::string &name) const { return dir_->path() / name; }

    int command(const std::string &text) { return cbm_exec_command(handle_, device, text.data(), text.size()); }

    // The status line without its carriage return.
    std::string status() {
        char buffer[64] = {};
        cbm_device_status(handle_, device, buffer, sizeof buffer);
        std::string text(buffer);
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        return text;
    }

    std::string run(const std::string &text) {
        command(text);
        return status();
    }

    // Reads a talk stream until EOI or a short read.
    Bytes talk_all(unsigned char secondary) {
        Bytes out;
        if (cbm_talk(handle_, device, secondary) != 0)
            return out;
        uint8_t chunk[64];
        for (int guard = 0; guard < 100000; ++guard) {
            const int got = cbm_raw_read(handle_, chunk, sizeof chunk);
            if (got > 0)
                out.insert(out.end(), chunk, chunk + got);
            if (got < static_cast<int>(sizeof chunk) || cbm_get_eoi(handle_))
                break;
        }
        cbm_untalk(handle_);
        return out;
    }

    Bytes read_file(const std::string &name, unsigned char secondary = 0) {
        if (cbm_open(handle_, device, secondary, name.data(), name.size()) != 0)
            return {};
        Bytes out = talk_all(secondary);
        cbm_close(handle_, device, secondary);
        return out;
    }

    // Writes a file and returns the status after closing it.
    std::string write_file(const std::string &name, const Bytes &data, unsigned char secondary = 1) {
        cbm_open(handle_, device, secondary, name.data(), name.size());
        if (cbm_listen(handle_, device, secondary) == 0) {
            if (!data.empty())
                cbm_raw_write(handle_, data.data(), data.size());
            cbm_unlisten(handle_);
        }
        cbm_close(handle_, device, secondary);
        return status();
    }

    // "#" on channel 2, then U1 and B-P; the status is left for the caller.
    Bytes read_block(int track, int sector, std::string *status_line = nullptr) {
        cbm_open(handle_, device, 2, "#", 1);
        command("U1:2 0 " + std::to_string(track) + " " + std::to_string(sector));
        const std::string after_read = status();
        if (status_line)
            *status_line = after_read;
        command("B-P:2 0");
        Bytes out(256);
        cbm_talk(handle_, device, 2);
        const int got = cbm_raw_read(handle_, out.data(), out.size());
        cbm_untalk(handle_);
        cbm_close(handle_, device, 2);
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }

    std::string write_block(int track, int sector, const Bytes &data) {
        cbm_open(handle_, device, 2, "#", 1);
        command("B-P:2 0");
        cbm_listen(handle_, device, 2);
        cbm_raw_write(handle_, data.data(), data.size());
        cbm_unlisten(handle_);
        const std::string result = run("U2:2 0 " + std::to_string(track) + " " + std::to_string(sector));
        cbm_close(handle_, device, 2);
        return result;
    }

private:
    std::optional<TemporaryDirectory> dir_{std::in_place};
    cbm_handle handle_ = nullptr;
    bool opened_ = false;
};

// A drive with a freshly formatted 35-track image "TEST DISK", id AB.
class FormattedDrive : public ::testing::Test {
protected:
    FormattedDrive() : drive({{"image", "disk.d64"}}) {}
    void SetUp() override {
        ASSERT_TRUE(drive.opened());
        drive.status(); // the power-on message
        ASSERT_EQ(drive.run("N:TEST DISK,AB"), "00, OK,00,00");
    }
    VirtualDrive drive;
};

// The file names and block counts of a "$" listing, plus the free blocks.
struct Listing {
    std::string header;
    std::vector<std::pair<std::string, int>> files;
    std::vector<std::string> lines;
    int blocks_free = -1;
};

inline Listing parse_listing(const Bytes &program) {
    Listing listing;
    std::size_t at = 2; // load address
    while (at + 4 <= program.size()) {
        if (program[at] == 0 && program[at + 1] == 0)
            break;
        const int number = program[at + 2] | (program[at + 3] << 8);
        at += 4;
        std::string text;
        while (at < program.size() && program[at] != 0)
            text.push_back(static_cast<char>(program[at++]));
        ++at;
        if (listing.header.empty() && !text.empty() && text[0] == 0x12) {
            listing.header = text.substr(1);
        } else if (text.find("BLOCKS FREE.") != std::string::npos) {
            listing.blocks_free = number;
        } else {
            const auto first = text.find('"');
            const auto last = text.find('"', first + 1);
            listing.files.emplace_back(text.substr(first + 1, last - first - 1), number);
        }
        listing.lines.push_back(text);
    }
    return listing;
}

} // namespace vdrive_test
