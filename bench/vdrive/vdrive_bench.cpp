// The virtual drive through the library: a whole disk read block by block
// ("U1" and a buffer read per block) against plain read() calls on the same
// image file, and the memory transfers in bytes per second with the bus
// calls per KiB that their chunking costs. A summary follows the results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/whole_disk.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
using vestrik_bench::blocks_on_disk;
using vestrik_bench::median_of;
// Every benchmark here works on the single drive that bench() owns and runs its body through
// timed(), directly or by way of transfer(). Each run leaves its averages in timings() under a
// string name, and summary() looks them up again by the same name, so the two spellings must stay
// equal. The plain read() benchmark opens the image file that the drive itself was configured
// with, which makes the two disk figures comparable. main hands bench and summary to the shared
// runner.
constexpr unsigned char device = 8;

// One drive for the whole run, over a formatted image in a scratch directory.
class Bench {
public:
    Bench() {
        std::string templ = (fs::temp_directory_path() / "vdrive-bench-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
        directory_ = ::mkdtemp(templ.data());
        fs::create_directories(directory_ / "etc");
        image_ = directory_ / "disk.d64";
        // The stream is a temporary that closes at the end of this statement, so the configuration
        // is completely written before the driver is opened below.
        std::ofstream(directory_ / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=vdrive\n[vdrive]\nlocation=" << VDRIVE_PLUGIN_PATH << "\nimage=" << image_.string()
            << "\n";
        ::setenv("VESTRIK_HOME", directory_.c_str(), 1);
        if (cbm_driver_open_ex(&handle_, "vdrive") != 0) {
            std::fprintf(stderr, "cannot open the virtual drive\n");
            std::exit(1);
        }
        // An N command with an ID formats the whole disk, here with the name BENCH and the ID BE.
        // It runs in the constructor, so no benchmark can reach the drive before it.
        cbm_exec_command(handle_, device, "N:BENCH,BE", 0);
        // This lookup may come back null without ending the run, unlike a failed open: calls()
        // then returns 0 and the calls per KiB show as 0.
        calls_ = reinterpret_cast<unsigned long long (*)(cbm_handle)>(
            cbm_get_plugin_function_address("vestrik_vdrive_bus_calls"));
    }
    // The drive is closed before its image and configuration are deleted. The error_code overload
    // reports a failed removal there instead of throwing out of the destructor.
    ~Bench() {
        cbm_driver_close(handle_);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    cbm_handle handle() const { return handle_; }
    const fs::path &image() const { return image_; }
    unsigned long long calls() const { return calls_ ? calls_(handle_) : 0; }

private:
    fs::path directory_;
    fs::path image_;
    cbm_handle handle_ = nullptr;
    unsigned long long (*calls_)(cbm_handle) = nullptr;
};

Bench &bench() {
    static Bench instance;
    return instance;
}

// Per-iteration seconds of every repetition, for the summary.
std::map<std::string, std::vector<double>> &timings() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}


template <typename Body>
void timed(benchmark::State &state, const char *name, Body &&body) {
    // The clock is read once before and once after the loop, so the figure is a mean: 10
    // iterations in 0.02 s store 0.002. Each call adds one figure to the list.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (state.iterations() > 0)
        timings()[name].push_back(elapsed.count() / static_cast<double>(state.iterations()));
}

void BM_DiskThroughDrive(benchmark::State &state) {
    const cbm_handle h = bench().handle();
    std::vector<unsigned char> disk(blocks_on_disk * 256);
    // Channel 2 gets its drive buffer once, outside the timed loop, so opening and closing it do
    // not count towards the block reads.
    cbm_open(h, device, 2, "#", 1);
    timed(state, "disk_through_drive", [&] {
        benchmark::DoNotOptimize(vestrik_bench::read_whole_disk(h, device, disk.data()));
        benchmark::DoNotOptimize(disk.data());
    });
    cbm_close(h, device, 2);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks_on_disk * 256);
}

void BM_DiskPlainRead(benchmark::State &state) {
    const std::string path = bench().image().string();
    std::vector<unsigned char> disk(blocks_on_disk * 256);
    timed(state, "disk_plain_read", [&] {
        const int fd = ::open(path.c_str(), O_RDONLY);
        // One read() of 256 bytes per block keeps the same granularity as the drive's block reads.
        for (int block = 0; block < blocks_on_disk; ++block)
            if (::read(fd, disk.data() + block * 256, 256) != 256)
                break;
        ::close(fd);
        benchmark::DoNotOptimize(disk.data());
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blocks_on_disk * 256);
}

// Runs one transfer per iteration and reports bytes per second and the bus
// calls the drive saw per KiB moved.
template <typename Transfer>
void transfer(benchmark::State &state, const char *name, std::size_t size, Transfer &&body) {
    // The counter runs on across benchmarks, so only the difference belongs to this one.
    const unsigned long long before = bench().calls();
    timed(state, name, body);
    const double calls = static_cast<double>(bench().calls() - before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // With 2560 calls over 10 iterations of 65536 bytes this gives 256 calls an iteration, over 64
    // KiB, so 4 per KiB.
    const double per_kib = calls / static_cast<double>(state.iterations()) / (static_cast<double>(size) / 1024);
    state.counters["bus_calls_per_KiB"] = per_kib;
    timings()[std::string(name) + "_calls"].push_back(per_kib);
}

void BM_DownloadAddressSpace(benchmark::State &state) {
    std::vector<unsigned char> space(0x10000);
    transfer(state, "download_address_space", space.size(), [&] {
        benchmark::DoNotOptimize(cbm_download(bench().handle(), device, 0, space.data(), space.size()));
    });
}

void BM_UploadRam(benchmark::State &state) {
    // Everything from 0x0100 up: the listen and talk addresses below stay.
    std::vector<unsigned char> ram(0x0700, 0x5A);
    transfer(state, "upload_ram", ram.size(), [&] {
        benchmark::DoNotOptimize(cbm_upload(bench().handle(), device, 0x0100, ram.data(), ram.size()));
    });
}

BENCHMARK(BM_DiskThroughDrive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskPlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadAddressSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadRam)->Unit(benchmark::kMicrosecond);

void summary() {
    const double drive = median_of(timings()["disk_through_drive"]);
    const double plain = median_of(timings()["disk_plain_read"]);
    const double download = median_of(timings()["download_address_space"]);
    const double upload = median_of(timings()["upload_ram"]);
    std::printf("\nvirtual drive summary (medians of this run)\n");
    // Both medians must be positive, since the ratio divides by the plain time.
    if (drive > 0 && plain > 0)
        std::printf("  whole disk, 683 block reads: %.1f us through the drive, %.1f us plain read(): %.2fx "
                    "(target <= 20x: %s)\n",
                    drive * 1e6, plain * 1e6, drive / plain, drive / plain <= 20 ? "met" : "MISSED");
    if (download > 0)
        std::printf("  download of the 64 KiB address space: %.1f MB/s, %.0f bus calls per KiB (M-R chunks of 256)\n",
                    65536 / download / 1e6, median_of(timings()["download_address_space_calls"]));
    if (upload > 0)
        std::printf("  upload of 1792 bytes of RAM: %.1f MB/s, %.0f bus calls per KiB (M-W chunks of 32)\n",
                    1792 / upload / 1e6, median_of(timings()["upload_ram_calls"]));
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, bench, summary); }
