// The virtual drive through the library: a whole disk read block by block
// ("U1" and a buffer read per block) against plain read() calls on the same
// image file; a whole D64, D81 and D82 disk written block by block as
// imgwrite writes it (one buffer channel, "B-P" and "U2" per block, every
// block changed) against `cp` and `sync` of the same image file (and, shown
// beside, against a copy and fsync within this process), and per sector
// against copying the image's sectors in memory, for linearity;
// and the memory transfers in bytes per second with the bus calls per KiB
// that their chunking costs. A summary follows the results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/whole_disk.h"
#include "vestrik.h"
#include "vestrik_disk.h"

namespace {

namespace fs = std::filesystem;
using vestrik_bench::blocks_on_disk;
using vestrik_bench::median_of;
constexpr unsigned char device = 8;

// One drive for the whole run, over a formatted image in a scratch directory.
class Bench {
public:
    // The order matters: the configuration is written and VESTRIK_HOME set before the driver
    // opens, because the open is what needs them. Formatting follows, so that the benchmarks find
    // a readable disk.
    Bench() {
        std::string templ = (fs::temp_directory_path() / "vdrive-bench-XXXXXX").string();
        directory_ = ::mkdtemp(templ.data());
        fs::create_directories(directory_ / "etc");
        image_ = directory_ / "disk.d64";
        std::ofstream(directory_ / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=vdrive\n[vdrive]\nlocation=" << VDRIVE_PLUGIN_PATH << "\nimage=" << image_.string()
            << "\n";
        ::setenv("VESTRIK_HOME", directory_.c_str(), 1);
        if (cbm_driver_open_ex(&handle_, "vdrive") != 0) {
            std::fprintf(stderr, "cannot open the virtual drive\n");
            std::exit(1);
        }
        cbm_exec_command(handle_, device, "N:BENCH,BE", 0);
        // The counter is looked up by name in the loaded plugin. If the lookup gives null, calls()
        // returns 0 throughout, and the bus calls per KiB come out as 0 rather than stopping the
        // run.
        calls_ = reinterpret_cast<unsigned long long (*)(cbm_handle)>(
            cbm_get_plugin_function_address("vestrik_vdrive_bus_calls"));
    }
    // The driver closes first, while the directory with its image still exists. Removal uses an
    // error code, since a destructor must not throw.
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

// Built on first use. The WrittenDisk constructor calls this too, so the Bench is complete before
// any WrittenDisk is, and static destruction in reverse order closes those drives before the
// shared directory is removed.
Bench &bench() {
    static Bench instance;
    return instance;
}

// The image kinds written whole: a drive of its own over each, on an image
// the drive formatted.
struct WrittenKind {
    // Serves as the image's file extension and as the tail of the timing keys, by which summary()
    // finds the results again.
    const char *name;
    vestrik::geometry::Kind kind;
};
// The position in this table is the benchmark argument: 0, 1 and 2 must stay in step with
// written() and with the DenseRange registrations.
constexpr WrittenKind written_kinds[] = {
    {"d64", vestrik::geometry::Kind::d64}, {"d81", vestrik::geometry::Kind::d81}, {"d82", vestrik::geometry::Kind::d82}};

// Keeps one drive open on its own image for the whole run, together with the path of the copy that
// the comparison benchmarks overwrite. Block writes go through the drive; the copies read the
// image file directly.
class WrittenDisk {
public:
    explicit WrittenDisk(const WrittenKind &kind) : geometry_(vestrik::geometry::standard(kind.kind)) {
        image_ = bench().image().parent_path() / (std::string("written.") + kind.name);
        copy_ = bench().image().parent_path() / (std::string("copy.") + kind.name);
        // The path after the colon gives this drive its own image in place of the disk.d64 that
        // the configuration names.
        const std::string adapter = "vdrive:" + image_.string();
        // Opens, formats, then checks for the file, in that order. The last test matters because
        // the copy benchmarks read the image by this path, so it has to exist there and not merely
        // inside the drive.
        if (cbm_driver_open_ex(&handle_, adapter.c_str()) != 0 ||
            cbm_exec_command(handle_, device, "N:WRITTEN,WR", 0) != 0 || !fs::exists(image_)) {
            std::fprintf(stderr, "cannot make the %s image\n", kind.name);
            std::exit(1);
        }
    }
    ~WrittenDisk() { cbm_driver_close(handle_); }

    // Every block but the header's (whose version byte lets the DOS write),
    // each time with other bytes, so that every block changes.
    bool write_whole_disk(unsigned round) {
        vestrik_disk_block_channel *block = nullptr;
        vestrik_disk_status status{};
        // One buffer channel serves the whole disk, so its opening and closing are spread over all
        // the blocks instead of being paid for each.
        if (vestrik_disk_block_open(handle_, device, 2, &block, &status) != VESTRIK_DISK_OK)
            return false;
        std::vector<unsigned char> data(256);
        bool ok = true;
        const int header = header_track();
        // Both loop conditions test ok, so the first failed block ends the walk, yet control still
        // reaches the close below. Tracks count from 1 and sectors from 0, and the number of
        // sectors is asked for per track because it can differ.
        for (int track = 1; track <= geometry_.tracks && ok; ++track)
            for (int sector = 0; sector < geometry_.sectors_in(track) && ok; ++sector) {
                if (track == header && sector == 0)
                    continue;
                // The sum is cut to one byte. Round 1, track 1, sector 0 starts with 31 + 7 = 38,
                // and round 2 with 69. As 31 is odd, a given byte differs from one round to the
                // next and repeats only after 256 rounds.
                for (std::size_t i = 0; i < data.size(); ++i)
                    data[i] = static_cast<unsigned char>(round * 31 + track * 7 + sector + i);
                ok = vestrik_disk_block_write(block, track, sector, data.data(), &status) == VESTRIK_DISK_OK;
            }
        vestrik_disk_block_close(block);
        return ok;
    }
    // What a user types: `cp IMAGE COPY && sync COPY`.
    void cp_and_sync() const {
        // The two commands run one after the other, since run() waits for each. sync needs the
        // finished copy, and the time includes starting both processes, as it would at a shell.
        run({"cp", image_.c_str(), copy_.c_str()});
        run({"sync", copy_.c_str()});
    }
    // The same within this process: the floor of a whole-file write.
    void copy_and_sync() const {
        const int in = ::open(image_.c_str(), O_RDONLY);
        const int out = ::open(copy_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<unsigned char> buffer(128 * 1024);
        // Ends at 0 for the end of the file, at a negative result for an error, or at a short
        // write. A D64 of 683 * 256 = 174848 bytes needs more than one pass with this 128 KiB
        // buffer.
        for (ssize_t got; (got = ::read(in, buffer.data(), buffer.size())) > 0;)
            if (::write(out, buffer.data(), static_cast<size_t>(got)) != got)
                break;
        ::fsync(out);
        ::close(out);
        ::close(in);
    }
    std::size_t size() const { return geometry_.image_size(false); }
    int sectors() const { return geometry_.total_sectors(); }

private:
    // Takes the list by value because it appends the null pointer that ends an argument vector.
    static void run(std::vector<const char *> arguments) {
        arguments.push_back(nullptr);
        pid_t child = 0;
        // The variant with p searches PATH, so plain command names such as cp work here.
        if (posix_spawnp(&child, arguments[0], nullptr, nullptr, const_cast<char *const *>(arguments.data()),
                         environ) != 0) {
            std::fprintf(stderr, "cannot run %s\n", arguments[0]);
            std::exit(1);
        }
        // Waiting reaps the child and makes the timed step last until the command has ended.
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    // The track whose sector 0 holds the disk header: 18 on a D64, 40 on a D81 and 39 on a D82. A
    // further image kind needs its own case here, or it falls through to 39.
    int header_track() const { return geometry_.kind == vestrik::geometry::Kind::d64 ? 18
                                      : geometry_.kind == vestrik::geometry::Kind::d81 ? 40 : 39; }
    const vestrik::geometry::Geometry &geometry_;
    fs::path image_;
    fs::path copy_;
    cbm_handle handle_ = nullptr;
};

// The first call makes and formats all three disks, whichever index it asks for. Callers fetch
// their disk before the timed loop, which keeps this work out of the figures.
WrittenDisk &written(int index) {
    static WrittenDisk d64(written_kinds[0]), d81(written_kinds[1]), d82(written_kinds[2]);
    return index == 0 ? d64 : index == 1 ? d81 : d82;
}

// Per-iteration seconds of every repetition, for the summary.
std::map<std::string, std::vector<double>> &timings() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}


// Keeps its own clock beside the library's, because summary() needs the raw values. Each call of a
// benchmark function adds one entry: 100 iterations in 0.5 s are stored as 0.005. The library may
// call a function several times while it settles the iteration count, which is why the map holds
// lists.
template <typename Body>
void timed(benchmark::State &state, const char *name, Body &&body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A run without iterations would divide by zero, so it leaves no entry.
    if (state.iterations() > 0)
        timings()[name].push_back(elapsed.count() / static_cast<double>(state.iterations()));
}

void BM_DiskThroughDrive(benchmark::State &state) {
    const cbm_handle h = bench().handle();
    std::vector<unsigned char> disk(blocks_on_disk * 256);
    // The buffer channel is opened once outside the timed loop, so the figure holds the block
    // reads alone.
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
        // Opening and closing the file are part of each iteration. The 256-byte reads match the
        // drive's block size, so both sides of the ratio move the same pieces.
        const int fd = ::open(path.c_str(), O_RDONLY);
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
    // Taken right around the timed loop, so the difference holds only the calls made by the
    // transfers.
    const unsigned long long before = bench().calls();
    timed(state, name, body);
    const double calls = static_cast<double>(bench().calls() - before);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    // Calls per iteration, divided by the KiB in one transfer. For example, 640 calls in 10
    // iterations of 65536 bytes give 640 / 10 / 64 = 1.
    const double per_kib = calls / static_cast<double>(state.iterations()) / (static_cast<double>(size) / 1024);
    state.counters["bus_calls_per_KiB"] = per_kib;
    // The same map also holds these counts; the suffix keeps them apart from the seconds stored
    // under the plain name.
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
    // Fills 0x0100 to 0x07FF, which is 0x0700 = 1792 bytes. summary() has that size written into
    // its text and its division, so the two must change together.
    transfer(state, "upload_ram", ram.size(), [&] {
        benchmark::DoNotOptimize(cbm_upload(bench().handle(), device, 0x0100, ram.data(), ram.size()));
    });
}

void BM_ImageWrite(benchmark::State &state) {
    WrittenDisk &disk = written(static_cast<int>(state.range(0)));
    const std::string name = std::string("image_write_") + written_kinds[state.range(0)].name;
    unsigned round = 0;
    // The round goes up before each write, so consecutive iterations write different bytes and no
    // pass finds the disk already holding its data.
    timed(state, name.c_str(), [&] {
        if (!disk.write_whole_disk(++round))
            state.SkipWithError("a block write failed");
    });
    // The rate is based on the full image size, including the one header block that the writing
    // passes over.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * disk.size()));
}

void BM_CpAndSync(benchmark::State &state) {
    WrittenDisk &disk = written(static_cast<int>(state.range(0)));
    const std::string name = std::string("cp_and_sync_") + written_kinds[state.range(0)].name;
    timed(state, name.c_str(), [&] { disk.cp_and_sync(); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * disk.size()));
}

void BM_CopyAndFsync(benchmark::State &state) {
    WrittenDisk &disk = written(static_cast<int>(state.range(0)));
    const std::string name = std::string("copy_and_fsync_") + written_kinds[state.range(0)].name;
    timed(state, name.c_str(), [&] { disk.copy_and_sync(); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * disk.size()));
}

// Every sector of an image copied in memory: work linear in the sectors.
void BM_SectorCopy(benchmark::State &state) {
    WrittenDisk &disk = written(static_cast<int>(state.range(0)));
    std::vector<unsigned char> from(disk.size(), 1), to(disk.size());
    for (auto _ : state) {
        for (int sector = 0; sector < disk.sectors(); ++sector)
            std::memcpy(to.data() + static_cast<std::size_t>(sector) * 256,
                        from.data() + static_cast<std::size_t>(sector) * 256, 256);
        // Together these two make the compiler treat the copy as read and memory as changed.
        // Otherwise it could drop the memcpy calls, as nothing else uses their result.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_DiskThroughDrive)->Unit(benchmark::kMicrosecond);
// DenseRange(0, 2) registers three runs with the arguments 0, 1 and 2, one for each row of
// written_kinds.
BENCHMARK(BM_ImageWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpAndSync)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndFsync)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectorCopy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskPlainRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DownloadAddressSpace)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadRam)->Unit(benchmark::kMicrosecond);

// Looks the results up by the same names the benchmarks passed to timed(); a renamed key would
// silently lose its line. The tests for values above 0 print a line only when its benchmarks gave
// results, for instance when a filter left some out, and keep the divisions away from zero.
void summary() {
    const double drive = median_of(timings()["disk_through_drive"]);
    const double plain = median_of(timings()["disk_plain_read"]);
    const double download = median_of(timings()["download_address_space"]);
    const double upload = median_of(timings()["upload_ram"]);
    std::printf("\nvirtual drive summary (medians of this run)\n");
    if (drive > 0 && plain > 0)
        std::printf("  whole disk, 683 block reads: %.1f us through the drive, %.1f us plain read(): %.2fx "
                    "(target <= 20x: %s)\n",
                    drive * 1e6, plain * 1e6, drive / plain, drive / plain <= 20 ? "met" : "MISSED");
    // The three keys are put together just as in BM_ImageWrite, BM_CpAndSync and BM_CopyAndFsync.
    // Seconds times 1e3 give the milliseconds shown.
    for (const WrittenKind &kind : written_kinds) {
        const double write = median_of(timings()[std::string("image_write_") + kind.name]);
        const double copy = median_of(timings()[std::string("cp_and_sync_") + kind.name]);
        const double floor = median_of(timings()[std::string("copy_and_fsync_") + kind.name]);
        if (write > 0 && copy > 0 && floor > 0)
            std::printf("  whole %s written block by block: %.2f ms; cp + sync of the image %.2f ms: %.2fx "
                        "(target <= 3x: %s); a copy and fsync in this process %.2f ms: %.2fx\n",
                        kind.name, write * 1e3, copy * 1e3, write / copy, write / copy <= 3 ? "met" : "MISSED",
                        floor * 1e3, write / floor);
    }
    // The median is in seconds for one transfer, so 0.001 s would print as 65536 / 0.001 / 1e6 =
    // 65.5 MB/s.
    if (download > 0)
        std::printf("  download of the 64 KiB address space: %.1f MB/s, %.0f bus calls per KiB (M-R chunks of 256)\n",
                    65536 / download / 1e6, median_of(timings()["download_address_space_calls"]));
    if (upload > 0)
        std::printf("  upload of 1792 bytes of RAM: %.1f MB/s, %.0f bus calls per KiB (M-W chunks of 32)\n",
                    1792 / upload / 1e6, median_of(timings()["upload_ram_calls"]));
}

} // namespace

int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, bench, summary); }
