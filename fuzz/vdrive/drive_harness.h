// What the virtual drive's fuzz targets share: a scratch directory for the
// images, a drive over an image file, bytes to a channel, and the check that
// the status channel still answers as a drive does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "dos/drive.h"

namespace vdrive_fuzz {

using namespace vestrik::dos;
namespace fs = std::filesystem;

// Image files live in memory-backed storage where there is some, and go
// away when the fuzzer exits.
class ScratchDirectory {
public:
    ScratchDirectory() {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        path_ = base / ("vdrive-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(path_);
    }
    ~ScratchDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &path() const { return path_; }

private:
    fs::path path_;
};

inline const fs::path &scratch_directory() {
    static const ScratchDirectory directory;
    return directory.path();
}

inline DriveSettings settings_for(const fs::path &image) {
    DriveSettings settings;
    settings.image = image.string();
    return settings;
}

// Memory writes may move the drive to another number; follow it there.
inline int listener(Drive &drive) { return drive.memory().listen_device(); }
inline int talker(Drive &drive) { return drive.memory().talk_device(); }

inline void exchange(Drive &drive, int secondary, const std::string &bytes) {
    drive.listen(listener(drive), secondary);
    drive.raw_write(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    drive.unlisten();
}

inline std::vector<uint8_t> read_file(const fs::path &path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path &path, const std::vector<uint8_t> &bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A status line, or a memory-read answer: either ends with a carriage
// return and EOI; anything else stops the fuzzer.
inline void check_status(Drive &drive) {
    if (talker(drive) < 0)
        return;
    if (drive.talk(talker(drive), 15) != 0)
        std::abort();
    uint8_t text[300];
    const int got = drive.raw_read(text, sizeof text);
    drive.untalk();
    if (got <= 0 || text[got - 1] != '\r' || !drive.eoi())
        std::abort();
}

} // namespace vdrive_fuzz
