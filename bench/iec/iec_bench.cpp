// A whole disk read over the simulated serial bus (683 × "U1" and a 256-byte
// buffer read, every byte as bits on the wires), measured three ways in the
// same run: the host CPU time it takes, the virtual bus time (what a real
// bus with these timings would take), and the protocol's limit for the same
// bytes from the timing table (a 1541 talker and a listener that reacts at
// once). A summary with the figures follows the results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "../common/whole_disk.h"
#include "timing.h"
#include "vestrik.h"

namespace {

namespace fs = std::filesystem;
using vestrik_bench::blocks_on_disk;
using vestrik_bench::median_of;
constexpr unsigned char device = 8;
// 683 × 256 = 174,848 bytes, kept as a double so that the rates computed from it divide in
// floating point.
const double disk_bytes = blocks_on_disk * 256.0;

// Owns the scratch directory, the configuration in it and the one open driver handle that the
// in-process benchmarks share. The members build on each other in order: directory, configuration,
// handle, then the two functions looked up in the plugin.
class Bench {
public:
    Bench() {
        std::string templ = (fs::temp_directory_path() / "iec-bench-XXXXXX").string();
        directory_ = ::mkdtemp(templ.data());
        fs::create_directories(directory_ / "etc");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement. It has to be complete, and VESTRIK_HOME set, before the driver is opened with
        // it.
        std::ofstream(directory_ / "etc" / "vestrik.conf")
            << "[plugins]\ndefault=iec\n[iec]\nlocation=" << IEC_PLUGIN_PATH << "\nlines=sim\nimage="
            << (directory_ / "disk.d64").string() << "\n";
        ::setenv("VESTRIK_HOME", directory_.c_str(), 1);
        if (cbm_driver_open_ex(&handle_, "iec") != 0) {
            std::fprintf(stderr, "cannot open the iec plugin on the simulated bus\n");
            std::exit(1);
        }
        // The plugin's extra functions are found by name and cast; the compiler can't check these
        // signatures, so they must be kept in step with the plugin by hand.
        clock_ = reinterpret_cast<long long (*)(cbm_handle)>(cbm_get_plugin_function_address("vestrik_iec_clock_ns"));
        frames_ = reinterpret_cast<unsigned long long (*)(cbm_handle)>(
            cbm_get_plugin_function_address("vestrik_iec_frames"));
        // virtual_seconds() and frames() call through these pointers with no check of their own,
        // so a missing export has to stop the run here.
        if (!clock_ || !frames_) {
            std::fprintf(stderr, "the iec plugin does not export vestrik_iec_clock_ns and vestrik_iec_frames\n");
            std::exit(1);
        }
        // Formats the disk with the name BENCH and the id BE, so that block reads find a formatted
        // image, here and in the tool's run.
        cbm_exec_command(handle_, device, "N:BENCH,BE", 0);
    }
    // The driver is closed before its image and configuration are deleted. The error_code overload
    // keeps a failed removal from throwing out of the destructor.
    ~Bench() {
        cbm_driver_close(handle_);
        std::error_code ignored;
        fs::remove_all(directory_, ignored);
    }
    cbm_handle handle() const { return handle_; }
    double virtual_seconds() const { return static_cast<double>(clock_(handle_)) * 1e-9; }
    double frames() const { return static_cast<double>(frames_(handle_)); }
    fs::path image() const { return directory_ / "disk.d64"; }
    const fs::path &directory() const { return directory_; }

    // Reads the whole disk; returns the virtual seconds it took.
    double read_disk(std::vector<unsigned char> &disk) {
        // Opening and closing the channel count towards the time. "#" claims a drive buffer on
        // channel 2, which the block reads go through; the caller's vector must already hold
        // 174,848 bytes, as only its bare pointer is passed on.
        const double start = virtual_seconds();
        cbm_open(handle_, device, 2, "#", 1);
        cbm_unlisten(handle_);
        // A partial read would give a time too short to compare, so it ends the run instead of
        // being recorded.
        if (!vestrik_bench::read_whole_disk(handle_, device, disk.data())) {
            std::fprintf(stderr, "a block was not read whole over the simulated bus\n");
            std::exit(1);
        }
        cbm_close(handle_, device, 2);
        return virtual_seconds() - start;
    }

private:
    fs::path directory_;
    cbm_handle handle_ = nullptr;
    long long (*clock_)(cbm_handle) = nullptr;
    unsigned long long (*frames_)(cbm_handle) = nullptr;
};

// Built on the first call and shared from then on; destroyed at normal exit, which closes the
// driver and removes the directory.
Bench &bench() {
    static Bench instance;
    return instance;
}

std::map<std::string, std::vector<double>> &figures() {
    static std::map<std::string, std::vector<double>> all;
    return all;
}


// Nanoseconds a byte times the bytes of the disk: at 400,000 ns a byte, for example, it would give
// 174,848 × 0.0004 = 69.9 s.
double limit_seconds() {
    return disk_bytes * static_cast<double>(vestrik::iec::ideal_drive_byte_time(vestrik::iec::drive_timing)) * 1e-9;
}

// Host time: what the simulation costs.
void BM_ImageReadOverWires(benchmark::State &state) {
    std::vector<unsigned char> disk(blocks_on_disk * 256);
    double virtual_total = 0;
    // One span covers all iterations and is divided by their number below, so figures() receives a
    // mean per disk, not one entry per read.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        virtual_total += bench().read_disk(disk);
    const std::chrono::duration<double> host = std::chrono::steady_clock::now() - start;
    const double iterations = static_cast<double>(state.iterations());
    const double host_each = host.count() / iterations;
    const double virtual_each = virtual_total / iterations;
    state.counters["virtual_s"] = virtual_each;
    state.counters["virtual_bytes_per_s"] = disk_bytes / virtual_each;
    state.counters["limit_bytes_per_s"] = disk_bytes / limit_seconds();
    state.counters["host_ns_per_byte"] = host_each * 1e9 / disk_bytes;
    // Both are seconds for one disk: 70 s of bus time simulated in 0.2 s would give 350.
    state.counters["faster_than_real"] = virtual_each / host_each;
    figures()["host"].push_back(host_each);
    figures()["virtual"].push_back(virtual_each);
}

// The virtual bus time of the same read, as the benchmark's time.
void BM_VirtualBusTime(benchmark::State &state) {
    std::vector<unsigned char> disk(blocks_on_disk * 256);
    for (auto _ : state) {
        // The counter is sampled before the read and again after it, so frames from earlier
        // benchmarks on the shared handle are left out.
        const double before = bench().frames();
        state.SetIterationTime(bench().read_disk(disk));
        state.counters["atn_frames_per_block"] = (bench().frames() - before) / blocks_on_disk;
    }
}

#ifdef IEC_TOOL_PATH
// The tool's own whole-disk read (`vestrik imgread`) of the same disk over
// lines=sim, a process as a user starts it: its virtual bus time from the
// first wire change to the last, and its ATN frames, from a trace.
struct ToolRead {
    double virtual_seconds = 0;
    double frames = 0;
};

ToolRead tool_imgread() {
    // Calling bench() first also ensures that the formatted image exists before the tool is
    // started on it.
    const fs::path home = bench().directory() / "tool";
    fs::create_directories(home / "etc");
    const fs::path trace = home / "tool.vcd";
    std::ofstream(home / "etc" / "vestrik.conf")
        << "[plugins]\ndefault=iec\n[iec]\nlocation=" << IEC_PLUGIN_PATH << "\nlines=sim\nimage="
        << bench().image().string() << "\ntrace=" << trace.string() << "\n";
    // The assignment in front of the command replaces, for the tool alone, the VESTRIK_HOME that
    // Bench set for this process.
    const std::string command = "VESTRIK_HOME='" + home.string() + "' '" + IEC_TOOL_PATH + "' -q imgread 8 '" +
                                (home / "out.d64").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "the tool's imgread over the simulated bus failed\n");
        std::exit(1);
    }
    ToolRead read;
    std::ifstream in(trace);
    std::string line;
    long long last = 0;
    // In the trace a line such as "#1500" is a time stamp and "0a" is signal a going low, counted
    // as one ATN frame. Each stamp overwrites the one before, so the final one remains.
    while (std::getline(in, line)) {
        if (line.size() > 1 && line[0] == '#')
            last = std::atoll(line.c_str() + 1);
        else if (line == "0a")
            ++read.frames;
    }
    // The last stamp alone serves as the duration, in microseconds: 1500 becomes 0.0015 s. This
    // relies on the stamps counting from the first wire change.
    read.virtual_seconds = static_cast<double>(last) * 1e-6;
    fs::remove_all(home);
    return read;
}

void BM_ToolImageRead(benchmark::State &state) {
    for (auto _ : state) {
        const ToolRead read = tool_imgread();
        state.SetIterationTime(read.virtual_seconds);
        state.counters["atn_frames_per_block"] = read.frames / blocks_on_disk;
        figures()["tool"].push_back(read.virtual_seconds);
        // Stored already divided by the blocks, so summary() prints the median as it is.
        figures()["tool frames"].push_back(read.frames / blocks_on_disk);
    }
}
BENCHMARK(BM_ToolImageRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// The protocol's limit for the same bytes, as the benchmark's time.
void BM_ProtocolLimit(benchmark::State &state) {
    for (auto _ : state)
        state.SetIterationTime(limit_seconds());
}

// The fixed count keeps the library from choosing its own number of whole-disk reads.
BENCHMARK(BM_ImageReadOverWires)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_VirtualBusTime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ProtocolLimit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Only BM_ImageReadOverWires fills "host" and "virtual"; if a filter left it out, nothing is
// printed and no ratio is formed from missing figures.
void summary() {
    const double host = median_of(figures()["host"]);
    const double virtual_time = median_of(figures()["virtual"]);
    const double limit = limit_seconds();
    if (host <= 0 || virtual_time <= 0)
        return;
    const double byte_us = static_cast<double>(vestrik::iec::ideal_drive_byte_time(vestrik::iec::drive_timing)) / 1e3;
    std::printf("\nserial bus summary (medians of this run)\n");
    std::printf("  whole disk (683 blocks, %.0f bytes) over the simulated bus\n", disk_bytes);
    std::printf("  virtual bus time: %.1f s, %.0f bytes/s of virtual time\n", virtual_time, disk_bytes / virtual_time);
    std::printf("  protocol limit with the 1541's timings: %.0f us a byte, %.0f bytes/s (%.1f s for the disk)\n",
                byte_us, 1e6 / byte_us, limit);
    // The limit is the shorter time, so limit over measured time is the share reached: 63 s
    // against 70 s is 90%, just enough.
    std::printf("  throughput: %.1f%% of the limit (target >= 90%%: %s)\n", 100 * limit / virtual_time,
                limit / virtual_time >= 0.9 ? "met" : "MISSED");
    std::printf("  host CPU: %.3f s, %.0f ns a byte; %.0fx faster than real time (target >= 200x: %s)\n", host,
                host * 1e9 / disk_bytes, virtual_time / host, virtual_time / host >= 200 ? "met" : "MISSED");
    // "tool" stays empty when the tool's benchmark isn't compiled in or didn't run, and this line
    // is then dropped.
    if (const double tool = median_of(figures()["tool"]); tool > 0)
        std::printf("  the tool's imgread of the same disk: %.1f s of virtual bus time (%.2fx the block reads above), "
                    "%.1f ATN frames a block\n",
                    tool, tool / virtual_time, median_of(figures()["tool frames"]));
}

} // namespace

// bench is passed as a function, not called here, so building this line's arguments opens no
// driver.
int main(int argc, char **argv) { return vestrik_bench::run_benchmarks(argc, argv, bench, summary); }
